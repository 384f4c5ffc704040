#include "OnlineServices/CrashReporting/sentry_scope.h"

namespace Platform {

void SentryScope::addBreadcrumb(SentryBreadcrumb breadcrumb)
{
    m_breadcrumbs.push_back(std::move(breadcrumb));
    while (m_breadcrumbs.size() > maxBreadcrumbs)
        m_breadcrumbs.pop_front();
}

void SentryScope::applyTo(SentryEvent& event) const
{
    for (const auto& [key, value] : m_tags)
        event.tags.try_emplace(key, value);
    for (const auto& [key, value] : m_extra)
        event.extra.try_emplace(key, value);
    for (const auto& [key, value] : m_contexts)
        event.contexts.try_emplace(key, value);
    if (!event.user && m_user)
        event.user = m_user;
    if (event.breadcrumbs.empty())
        event.breadcrumbs.assign(m_breadcrumbs.begin(), m_breadcrumbs.end());
}

} // namespace Platform
