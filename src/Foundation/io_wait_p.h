// Internal: one wait for an I/O operation that ends by its own signal, a time-out or a stop.
#pragma once

#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace fdn::detail {

enum class IoEnd { pending, done, failed, timedOut, cancelled };

// Lives on the operation's thread. end() records the first way out and wakes the waiter; the
// time-out and a stop (from any thread) end it too. A single awaited wake-up means a signal that
// arrives before the await is never missed.
class IoWait
{
public:
    IoWait(std::stop_token stop, std::chrono::milliseconds timeout) : m_wake(std::make_shared<QTimer>())
    {
        m_wake->setSingleShot(true);
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, m_wake.get(), [this] { end(IoEnd::timedOut); });
        m_timer.start(timeout);
        // Resetting m_onStop waits for a running callback, so the wake timer is never released
        // on the stopping thread.
        m_onStop.emplace(std::move(stop), std::function<void()>([this, weak = std::weak_ptr<QTimer>(m_wake)] {
                             if (const auto target = weak.lock())
                                 QMetaObject::invokeMethod(
                                     target.get(), [this] { end(IoEnd::cancelled); }, Qt::QueuedConnection);
                         }));
    }
    ~IoWait() { m_onStop.reset(); }
    IoWait(const IoWait&) = delete;
    IoWait& operator=(const IoWait&) = delete;

    // Context object for signal connections that call end().
    QObject* context() const { return m_wake.get(); }

    void end(IoEnd how)
    {
        if (m_end == IoEnd::pending) {
            m_end = how;
            m_wake->start(0);
        }
    }

    // co_await wait(): returns how the operation ended.
    QCoro::Task<IoEnd> wait()
    {
        if (m_end == IoEnd::pending)
            co_await woken();
        m_onStop.reset();
        m_timer.stop();
        co_return m_end;
    }

private:
    // Resumes the awaiting coroutine on the loop turn after the wake timer fires. The slot takes
    // no arguments: Qt passes the timeout signal's private tag as a null reference, which must
    // not be bound.
    class WakeAwaiter
    {
    public:
        explicit WakeAwaiter(QTimer* timer) : m_timer(timer) {}
        ~WakeAwaiter() { QObject::disconnect(m_connection); }
        // Moved only before it is awaited (the connection, made on suspension, refers to `this`).
        WakeAwaiter(WakeAwaiter&&) = default;
        WakeAwaiter& operator=(WakeAwaiter&&) = delete;

        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h)
        {
            m_connection = QObject::connect(
                m_timer, &QTimer::timeout, m_timer,
                [this, h] {
                QObject::disconnect(m_connection);
                h.resume();
                },
                Qt::QueuedConnection);
        }
        void await_resume() const noexcept {}

    private:
        QTimer* m_timer;
        QMetaObject::Connection m_connection;
    };
    WakeAwaiter woken() const { return WakeAwaiter(m_wake.get()); }

    std::shared_ptr<QTimer> m_wake;
    QTimer m_timer;
    std::optional<std::stop_callback<std::function<void()>>> m_onStop;
    IoEnd m_end = IoEnd::pending;
};

} // namespace fdn::detail
