// Internal: one wait for an I/O operation that ends by its own signal, a time-out or a stop.
#pragma once

#include <QTimer>

#include <QCoro/QCoroSignal>

#include <chrono>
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
                QMetaObject::invokeMethod(target.get(), [this] { end(IoEnd::cancelled); }, Qt::QueuedConnection);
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
            co_await qCoro(m_wake.get(), &QTimer::timeout);
        m_onStop.reset();
        m_timer.stop();
        co_return m_end;
    }

private:
    std::shared_ptr<QTimer> m_wake;
    QTimer m_timer;
    std::optional<std::stop_callback<std::function<void()>>> m_onStop;
    IoEnd m_end = IoEnd::pending;
};

} // namespace fdn::detail
