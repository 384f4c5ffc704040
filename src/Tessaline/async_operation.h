// Base of work that a queue starts and that finishes later than main() returns. Subclasses start
// their work in main(), test isCancelled() where they can stop, and set the state to finished when
// the work has ended in any way. The queue learns of state changes through the observers.
#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace Tessaline {

class AsyncOperation
{
public:
    enum class State { ready, executing, finished };
    static QString rawValue(State state);
    // "isReady", "isExecuting", "isFinished".
    static QString observationKey(State state);

    enum class Change { willChange, didChange };
    using Observer = std::function<void(const QString& key, Change change)>;

    AsyncOperation() = default;
    virtual ~AsyncOperation() = default;
    AsyncOperation(const AsyncOperation&) = delete;
    AsyncOperation& operator=(const AsyncOperation&) = delete;

    bool isAsynchronous() const { return true; }
    bool isExecuting() const { return state() == State::executing; }
    bool isFinished() const { return state() == State::finished; }
    bool isCancelled() const { return m_cancelled.load(); }

    void start();
    virtual void cancel();

    State state() const;
    void setState(State state);

    // Observers are called on the thread that sets the state, outside the state's lock.
    void addObserver(Observer observer);

protected:
    // Subclasses override; this one logs the fault and finishes.
    virtual void main();

private:
    void notify(const QString& key, Change change);

    mutable std::mutex m_lock;
    State m_state = State::ready;
    std::atomic<bool> m_cancelled{false};
    std::mutex m_observerLock;
    std::vector<Observer> m_observers;
};

} // namespace Tessaline
