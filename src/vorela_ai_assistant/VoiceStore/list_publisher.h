// A never-failing publisher of values: a subscriber gets the current value (when there is one)
// and every later one, on the thread that produced it, until its subscription ends or the
// publisher finishes.
#pragma once

#include "Foundation/value.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vorela::voices {

template<typename T>
class ListPublisher
{
public:
    using OnValue = std::function<void(const T&)>;
    using OnFinished = std::function<void()>;
    using Subscribe = std::function<fdn::Subscription(OnValue, OnFinished)>;

    explicit ListPublisher(Subscribe subscribe) : m_subscribe(std::move(subscribe)) {}

    fdn::Subscription subscribe(OnValue onValue, OnFinished onFinished = {}) const
    {
        return m_subscribe(std::move(onValue), onFinished ? std::move(onFinished) : OnFinished([] {}));
    }

    // One value, then the end.
    static ListPublisher just(T value)
    {
        return ListPublisher([value = std::move(value)](OnValue onValue, OnFinished onFinished) {
            onValue(value);
            onFinished();
            return fdn::Subscription();
        });
    }

    // The subject's current value, then every value it is sent; it never finishes.
    static ListPublisher following(fdn::CurrentValueSubject<T>& subject)
    {
        return ListPublisher([&subject](OnValue onValue, OnFinished) { return subject.subscribe(std::move(onValue)); });
    }

    template<typename U>
    ListPublisher<U> map(std::function<U(const T&)> transform) const
    {
        return ListPublisher<U>([base = m_subscribe, transform = std::move(transform)](
                                    typename ListPublisher<U>::OnValue onValue, OnFinished onFinished) {
            return base([transform, onValue = std::move(onValue)](const T& value) { onValue(transform(value)); },
                        std::move(onFinished));
        });
    }

private:
    Subscribe m_subscribe;
};

// A publisher of exactly one value that is produced later: it keeps the value, so a subscriber
// that arrives afterwards still receives it, then finishes. Thread-safe.
template<typename T>
class OneShotPublisher
{
public:
    void fulfil(T value)
    {
        std::vector<std::shared_ptr<Waiter>> waiters;
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->value)
                return;
            m_state->value = std::move(value);
            waiters.swap(m_state->waiters);
        }
        for (const auto& waiter : waiters)
            deliver(*waiter, *m_state->value);
    }

    ListPublisher<T> publisher() const
    {
        return ListPublisher<T>([state = m_state](typename ListPublisher<T>::OnValue onValue,
                                                  typename ListPublisher<T>::OnFinished onFinished) {
            auto waiter = std::make_shared<Waiter>();
            waiter->onValue = std::move(onValue);
            waiter->onFinished = std::move(onFinished);
            std::unique_lock lock(state->mutex);
            if (state->value) {
                lock.unlock();
                deliver(*waiter, *state->value);
                return fdn::Subscription();
            }
            state->waiters.push_back(waiter);
            return fdn::Subscription([waiter] {
                std::lock_guard guard(waiter->mutex);
                waiter->active = false;
            });
        });
    }

private:
    struct Waiter
    {
        std::mutex mutex;
        bool active = true;
        typename ListPublisher<T>::OnValue onValue;
        typename ListPublisher<T>::OnFinished onFinished;
    };
    struct State
    {
        std::mutex mutex;
        std::optional<T> value;
        std::vector<std::shared_ptr<Waiter>> waiters;
    };

    static void deliver(Waiter& waiter, const T& value)
    {
        std::lock_guard lock(waiter.mutex);
        if (!waiter.active)
            return;
        waiter.onValue(value);
        waiter.onFinished();
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace vorela::voices
