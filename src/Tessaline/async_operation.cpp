#include "Tessaline/async_operation.h"

#include "Tessaline/framework_log.h"

namespace Tessaline {

QString AsyncOperation::rawValue(State state)
{
    switch (state) {
    case State::ready:
        return QStringLiteral("ready");
    case State::executing:
        return QStringLiteral("executing");
    case State::finished:
        return QStringLiteral("finished");
    }
    return {};
}

QString AsyncOperation::observationKey(State state)
{
    const QString raw = rawValue(state);
    return QStringLiteral("is") + raw.left(1).toUpper() + raw.mid(1);
}

AsyncOperation::State AsyncOperation::state() const
{
    std::lock_guard lock(m_lock);
    return m_state;
}

void AsyncOperation::setState(State newState)
{
    const State oldState = state();
    notify(observationKey(state()), Change::willChange);
    notify(observationKey(newState), Change::willChange);
    {
        std::lock_guard lock(m_lock);
        m_state = newState;
    }
    notify(observationKey(oldState), Change::didChange);
    notify(observationKey(state()), Change::didChange);
}

void AsyncOperation::start()
{
    if (isCancelled()) {
        setState(State::finished);
        return;
    }
    setState(State::executing);
    main();
}

void AsyncOperation::cancel()
{
    m_cancelled.store(true);
    if (state() == State::executing)
        setState(State::finished);
}

void AsyncOperation::main()
{
    logFault(
        QStringLiteral("AsyncOperation: Subclass failed to implement main() method - this is a programming error"));
    setState(State::finished);
}

void AsyncOperation::addObserver(Observer observer)
{
    std::lock_guard lock(m_observerLock);
    m_observers.push_back(std::move(observer));
}

void AsyncOperation::notify(const QString& key, Change change)
{
    std::vector<Observer> observers;
    {
        std::lock_guard lock(m_observerLock);
        observers = m_observers;
    }
    for (const auto& observer : observers)
        observer(key, change);
}

} // namespace Tessaline
