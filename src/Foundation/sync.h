#pragma once
// Small synchronisation helpers: state kept with its lock, and a one-time claim.
#include <atomic>
#include <mutex>
#include <utility>

namespace fdn {

// A value only reachable while its mutex is held.
template<typename T>
class Mutexed
{
public:
    Mutexed() = default;
    explicit Mutexed(T value) : value_(std::move(value)) {}

    template<typename F>
    decltype(auto) with(F&& f)
    {
        std::lock_guard lock(m_);
        return std::forward<F>(f)(value_);
    }
    template<typename F>
    decltype(auto) with(F&& f) const
    {
        std::lock_guard lock(m_);
        return std::forward<F>(f)(std::as_const(value_));
    }
    T get() const
    {
        std::lock_guard lock(m_);
        return value_;
    }
    void set(T value)
    {
        std::lock_guard lock(m_);
        value_ = std::move(value);
    }
    T exchange(T value)
    {
        std::lock_guard lock(m_);
        return std::exchange(value_, std::move(value));
    }

private:
    mutable std::mutex m_;
    T value_{};
};

// The first claim() returns true, every later one false; thread-safe.
class ClaimOnce
{
public:
    bool claim() noexcept { return !claimed_.exchange(true, std::memory_order_acq_rel); }
    bool isClaimed() const noexcept { return claimed_.load(std::memory_order_acquire); }

private:
    std::atomic<bool> claimed_{false};
};

} // namespace fdn
