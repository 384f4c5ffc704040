#pragma once

// Tags, extras, contexts, the user and breadcrumbs that decorate every event.

#include "OnlineServices/CrashReporting/sentry_types.h"

#include <deque>

namespace Platform {

class SentryScope
{
public:
    void setTag(const QString& key, const QString& value) { m_tags[key] = value; }
    void removeTag(const QString& key) { m_tags.erase(key); }
    void setExtra(const QString& key, const QJsonValue& value) { m_extra[key] = value; }
    void removeExtra(const QString& key) { m_extra.erase(key); }
    void setContext(const QString& key, const QJsonObject& value) { m_contexts[key] = value; }
    void removeContext(const QString& key) { m_contexts.erase(key); }
    void setUser(std::optional<SentryUser> user) { m_user = std::move(user); }
    // Keeps the newest 100.
    void addBreadcrumb(SentryBreadcrumb breadcrumb);
    void clearBreadcrumbs() { m_breadcrumbs.clear(); }

    const std::map<QString, QString>& tags() const { return m_tags; }
    const std::map<QString, QJsonValue>& extras() const { return m_extra; }
    const std::map<QString, QJsonObject>& contexts() const { return m_contexts; }
    const std::optional<SentryUser>& user() const { return m_user; }
    const std::deque<SentryBreadcrumb>& breadcrumbs() const { return m_breadcrumbs; }

    // Adds what the event does not carry itself.
    void applyTo(SentryEvent& event) const;

    static constexpr std::size_t maxBreadcrumbs = 100;

private:
    std::map<QString, QString> m_tags;
    std::map<QString, QJsonValue> m_extra;
    std::map<QString, QJsonObject> m_contexts;
    std::optional<SentryUser> m_user;
    std::deque<SentryBreadcrumb> m_breadcrumbs;
};

} // namespace Platform
