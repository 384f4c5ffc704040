// Publish/subscribe by notification name, within one centre.
#pragma once

#include "Foundation/stream.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace fdn {

class Executor;

struct Notification
{
    QString name;
    // The sender, compared by identity only; observers may filter on it.
    const void* object = nullptr;
    QVariantMap userInfo;
};

using NotificationHandler = std::function<void(const Notification&)>;

namespace notification_detail {
struct Observer;
struct Registry;
} // namespace notification_detail

// Keeps an observer registered; removing (or destroying) it stops delivery. After remove()
// returns, the handler is not called again, queued deliveries included, unless a synchronous
// delivery on another thread is already running.
class [[nodiscard]] NotificationToken
{
public:
    NotificationToken() = default;
    ~NotificationToken() { remove(); }
    NotificationToken(NotificationToken&& other) noexcept;
    NotificationToken& operator=(NotificationToken&& other) noexcept;
    NotificationToken(const NotificationToken&) = delete;
    NotificationToken& operator=(const NotificationToken&) = delete;

    void remove();
    bool isActive() const;

private:
    friend class NotificationCenter;
    NotificationToken(std::weak_ptr<notification_detail::Registry> registry,
                      std::shared_ptr<notification_detail::Observer> observer);
    std::weak_ptr<notification_detail::Registry> m_registry;
    std::shared_ptr<notification_detail::Observer> m_observer;
};

class NotificationCenter
{
public:
    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // Synchronous delivery on the poster's thread, inside post(). An empty `name` observes
    // every name; a null `object` observes every sender.
    NotificationToken addObserver(const QString& name, const void* object, NotificationHandler handler);
    // Delivery posted to `executor`, in post order.
    NotificationToken addObserver(const QString& name, const void* object, Executor& executor,
                                  NotificationHandler handler);

    // The notifications of one name (and sender, when not null) as a stream, in post order;
    // the observation ends when the stream is destroyed.
    AsyncStream<Notification> notifications(const QString& name, const void* object = nullptr,
                                            Buffering buffering = Buffering::unbounded());

    void post(const Notification& notification);
    void post(const QString& name, const void* object = nullptr, const QVariantMap& userInfo = {});

private:
    std::shared_ptr<notification_detail::Registry> m_registry;
};

} // namespace fdn
