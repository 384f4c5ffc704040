#include "Foundation/notification_center.h"

#include "Foundation/executor.h"

#include <atomic>

namespace fdn {

namespace notification_detail {

struct Observer
{
    QString name;
    const void* object = nullptr;
    NotificationHandler handler;
    std::weak_ptr<Executor> executor; // empty: synchronous
    Executor* rawExecutor = nullptr; // for executors not owned by a shared_ptr
    bool queued = false;
    std::atomic<bool> active{true};

    bool matches(const Notification& n) const
    {
        return (name.isEmpty() || name == n.name) && (!object || object == n.object);
    }
};

struct Registry
{
    std::mutex mutex;
    std::vector<std::shared_ptr<Observer>> observers;

    void remove(const std::shared_ptr<Observer>& observer)
    {
        observer->active.store(false);
        std::lock_guard lock(mutex);
        std::erase(observers, observer);
    }
};

} // namespace notification_detail

using notification_detail::Observer;
using notification_detail::Registry;

NotificationToken::NotificationToken(std::weak_ptr<Registry> registry, std::shared_ptr<Observer> observer)
    : m_registry(std::move(registry))
    , m_observer(std::move(observer))
{
}

NotificationToken::NotificationToken(NotificationToken&& other) noexcept
    : m_registry(std::move(other.m_registry))
    , m_observer(std::move(other.m_observer))
{
}

NotificationToken& NotificationToken::operator=(NotificationToken&& other) noexcept
{
    if (this != &other) {
        remove();
        m_registry = std::move(other.m_registry);
        m_observer = std::move(other.m_observer);
    }
    return *this;
}

void NotificationToken::remove()
{
    if (!m_observer)
        return;
    if (auto registry = m_registry.lock())
        registry->remove(m_observer);
    else
        m_observer->active.store(false);
    m_observer.reset();
    m_registry.reset();
}

bool NotificationToken::isActive() const
{
    return m_observer && m_observer->active.load();
}

NotificationCenter::NotificationCenter() : m_registry(std::make_shared<Registry>()) {}

NotificationCenter::~NotificationCenter() = default;

NotificationToken NotificationCenter::addObserver(const QString& name, const void* object, NotificationHandler handler)
{
    auto observer = std::make_shared<Observer>();
    observer->name = name;
    observer->object = object;
    observer->handler = std::move(handler);
    {
        std::lock_guard lock(m_registry->mutex);
        m_registry->observers.push_back(observer);
    }
    return NotificationToken(m_registry, observer);
}

NotificationToken NotificationCenter::addObserver(const QString& name, const void* object, Executor& executor,
                                                  NotificationHandler handler)
{
    auto observer = std::make_shared<Observer>();
    observer->name = name;
    observer->object = object;
    observer->handler = std::move(handler);
    observer->queued = true;
    observer->executor = executor.weak_from_this();
    if (observer->executor.expired())
        observer->rawExecutor = &executor;
    {
        std::lock_guard lock(m_registry->mutex);
        m_registry->observers.push_back(observer);
    }
    return NotificationToken(m_registry, observer);
}

AsyncStream<Notification> NotificationCenter::notifications(const QString& name, const void* object,
                                                            Buffering buffering)
{
    auto [stream, continuation] = makeStream<Notification>(buffering);
    auto token = std::make_shared<NotificationToken>(
        addObserver(name, object, [sink = continuation](const Notification& n) { sink.yield(n); }));
    // Ending the stream removes the observer, which releases the continuation it holds.
    continuation.onTermination([token](Termination) { token->remove(); });
    return std::move(stream);
}

void NotificationCenter::post(const Notification& notification)
{
    std::vector<std::shared_ptr<Observer>> targets;
    {
        std::lock_guard lock(m_registry->mutex);
        for (const auto& observer : m_registry->observers) {
            if (observer->matches(notification))
                targets.push_back(observer);
        }
    }
    // Handlers run outside the lock: they may post, add or remove observers.
    for (const auto& observer : targets) {
        if (!observer->active.load())
            continue;
        if (!observer->queued) {
            observer->handler(notification);
            continue;
        }
        auto deliver = [observer, notification] {
            if (observer->active.load())
                observer->handler(notification);
        };
        if (auto executor = observer->executor.lock())
            executor->post(std::move(deliver));
        else if (observer->rawExecutor)
            observer->rawExecutor->post(std::move(deliver));
    }
}

void NotificationCenter::post(const QString& name, const void* object, const QVariantMap& userInfo)
{
    post(Notification{name, object, userInfo});
}

} // namespace fdn
