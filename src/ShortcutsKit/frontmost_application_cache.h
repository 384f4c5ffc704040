#pragma once

// The frontmost application's id for the events of one burst of typing: asked of the provider at
// most once a second. Main thread only.

#include "Foundation/clock.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace ShortcutsKit {

class FrontmostApplicationCache
{
public:
    using Provider = std::function<std::optional<QString>()>;

    explicit FrontmostApplicationCache(fdn::Clock& clock) : m_clock(clock) {}

    // None until a provider is set.
    void setProvider(Provider provider) { m_provider = std::move(provider); }
    // The cached id while under a second old, else the provider's answer, cached.
    std::optional<QString> bundleIdentifier();
    void reset() { m_cached.reset(); }

private:
    struct Cached
    {
        std::optional<QString> bundleId;
        QDateTime cachedAt;
    };

    fdn::Clock& m_clock;
    Provider m_provider;
    std::optional<Cached> m_cached;
};

} // namespace ShortcutsKit
