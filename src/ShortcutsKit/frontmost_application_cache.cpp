#include "ShortcutsKit/frontmost_application_cache.h"

namespace ShortcutsKit {

std::optional<QString> FrontmostApplicationCache::bundleIdentifier()
{
    const QDateTime now = m_clock.wallNow();
    if (m_cached && m_cached->cachedAt.msecsTo(now) < 1000)
        return m_cached->bundleId;
    std::optional<QString> bundleId;
    if (m_provider)
        bundleId = m_provider();
    m_cached = Cached{bundleId, now};
    return bundleId;
}

} // namespace ShortcutsKit
