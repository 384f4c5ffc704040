#pragma once
// Observable values: Subject (pass-through), CurrentValueSubject, CurrentValue (skips equal
// values), RAII Subscription and sink() delivery queued to a QObject's thread.
#include "Foundation/stream.h"

#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace fdn {

// Ends a subscription when destroyed or cancelled. Move-only.
class Subscription
{
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept
    {
        if (this != &other) {
            cancel();
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    ~Subscription() { cancel(); }

    void cancel()
    {
        if (auto c = std::exchange(cancel_, nullptr))
            c();
    }
    bool isActive() const noexcept { return cancel_ != nullptr; }

private:
    std::function<void()> cancel_;
};

namespace detail {

// Synchronous callbacks plus broadcast streams, shared by the subject types.
template<typename T>
class Publisher
{
    struct Entry
    {
        std::mutex m;
        bool active = true;
        std::function<void(const T&)> fn;
    };
    struct List
    {
        std::mutex m;
        std::vector<std::shared_ptr<Entry>> entries;
    };

public:
    Subscription add(std::function<void(const T&)> fn)
    {
        auto entry = std::make_shared<Entry>();
        entry->fn = std::move(fn);
        return add(std::move(entry));
    }

    // Queued to `context`'s thread, starting with `first` if given; ends when the context is
    // destroyed.
    Subscription addQueued(QObject* context, std::function<void(const T&)> fn, std::optional<T> first = std::nullopt)
    {
        auto entry = std::make_shared<Entry>();
        auto shared = std::make_shared<std::function<void(const T&)>>(std::move(fn));
        std::weak_ptr<Entry> weak = entry;
        entry->fn = [context, weak, shared](const T& value) {
            auto self = weak.lock();
            if (!self)
                return;
            // Held while posting: the context's destroyed() takes it too, so no post can
            // race with its destruction (which drops events already posted).
            std::lock_guard lock(self->m);
            if (!self->active)
                return;
            QMetaObject::invokeMethod(
                context,
                [weak, shared, value] {
                auto e = weak.lock();
                if (e && isActive(*e))
                    (*shared)(value);
                },
                Qt::QueuedConnection);
        };
        QObject::connect(context, &QObject::destroyed, [weak] {
            if (auto e = weak.lock()) {
                std::lock_guard lock(e->m);
                e->active = false;
            }
        });
        if (first)
            entry->fn(*first);
        return add(std::move(entry));
    }

    void deliver(const T& value)
    {
        std::vector<std::shared_ptr<Entry>> entries;
        {
            std::lock_guard lock(list_->m);
            entries = list_->entries;
        }
        for (auto& e : entries) {
            if (isActive(*e))
                e->fn(value);
        }
        streams_.send(value);
    }

    AsyncStream<T> stream(std::optional<T> first, Buffering buffering)
    {
        return streams_.subscribe(std::move(first), buffering);
    }
    void finish() { streams_.finish(); }

private:
    static bool isActive(Entry& e)
    {
        std::lock_guard lock(e.m);
        return e.active;
    }

    Subscription add(std::shared_ptr<Entry> entry)
    {
        {
            std::lock_guard lock(list_->m);
            list_->entries.push_back(entry);
        }
        return Subscription([weakList = std::weak_ptr<List>(list_), weakEntry = std::weak_ptr<Entry>(entry)] {
            auto e = weakEntry.lock();
            if (!e)
                return;
            {
                std::lock_guard lock(e->m);
                e->active = false;
            }
            if (auto l = weakList.lock()) {
                std::lock_guard lock(l->m);
                std::erase(l->entries, e);
            }
        });
    }

    std::shared_ptr<List> list_ = std::make_shared<List>();
    Broadcaster<T> streams_;
};

} // namespace detail

// Pass-through: values sent while nobody listens are lost.
template<typename T>
class Subject
{
public:
    void send(const T& value) { pub_.deliver(value); }
    // Called synchronously on the sending thread.
    [[nodiscard]] Subscription subscribe(std::function<void(const T&)> f) { return pub_.add(std::move(f)); }
    // Called on `context`'s thread (always queued); also ends with the context.
    [[nodiscard]] Subscription sink(QObject* context, std::function<void(const T&)> f)
    {
        return pub_.addQueued(context, std::move(f));
    }
    AsyncStream<T> stream(Buffering buffering = Buffering::unbounded()) { return pub_.stream(std::nullopt, buffering); }
    // Ends every stream.
    void finish() { pub_.finish(); }

private:
    detail::Publisher<T> pub_;
};

namespace detail {

// A value plus its observers, all under one lock so observers see values in set order.
template<typename T>
class ValueCell
{
public:
    explicit ValueCell(T initial) : value_(std::move(initial)) {}

    // Synchronous, on the setting thread, starting with the current value.
    [[nodiscard]] Subscription subscribe(std::function<void(const T&)> f)
    {
        std::lock_guard lock(m_);
        f(value_);
        return pub_.add(std::move(f));
    }
    // Queued to `context`'s thread, starting with the current value; ends with the context.
    [[nodiscard]] Subscription sink(QObject* context, std::function<void(const T&)> f)
    {
        std::lock_guard lock(m_);
        return pub_.addQueued(context, std::move(f), value_);
    }
    // Yields the current value first.
    AsyncStream<T> stream(Buffering buffering = Buffering::unbounded())
    {
        std::lock_guard lock(m_);
        return pub_.stream(value_, buffering);
    }
    // Ends every stream.
    void finish() { pub_.finish(); }

protected:
    T read() const
    {
        std::lock_guard lock(m_);
        return value_;
    }
    // Stores and delivers the value `change` leaves; skips equal values when `dedupe`.
    template<typename F>
    bool write(bool dedupe, F&& change)
    {
        std::lock_guard lock(m_);
        T next = value_;
        std::forward<F>(change)(next);
        if (dedupe && next == value_)
            return false;
        value_ = std::move(next);
        pub_.deliver(value_);
        return true;
    }

private:
    mutable std::recursive_mutex m_;
    T value_;
    Publisher<T> pub_;
};

} // namespace detail

// A subject holding the last value; subscribers get it first. Every send is delivered.
template<typename T>
class CurrentValueSubject : public detail::ValueCell<T>
{
public:
    explicit CurrentValueSubject(T initial) : detail::ValueCell<T>(std::move(initial)) {}
    T value() const { return this->read(); }
    void send(T value)
    {
        this->write(false, [&](T& v) { v = std::move(value); });
    }
};

// A lock-guarded value: set() skips equal values; observers get the current value first,
// race-free under concurrent sets (each sees a suffix of the values in set order).
template<typename T>
class CurrentValue : public detail::ValueCell<T>
{
public:
    explicit CurrentValue(T initial = T{}) : detail::ValueCell<T>(std::move(initial)) {}
    T get() const { return this->read(); }
    // False when `value` equals the current one (nothing is delivered).
    bool set(T value)
    {
        return this->write(true, [&](T& v) { v = std::move(value); });
    }
    // Changes the value in place; delivers when it changed.
    template<typename F>
    bool update(F&& mutate)
    {
        return this->write(true, std::forward<F>(mutate));
    }
};

} // namespace fdn
