#include "ShortcutsKit/shortcut_delivery_arbiter.h"

#include <optional>

namespace ShortcutsKit {
namespace {

constexpr qsizetype kPruneAbove = 32;

// Seconds from `at` to `now`; none when either time is unusable.
std::optional<double> elapsedSeconds(const QDateTime& at, const QDateTime& now)
{
    if (!at.isValid() || !now.isValid())
        return std::nullopt;
    return double(at.msecsTo(now)) / 1000.0;
}

} // namespace

bool ShortcutDeliveryArbiter::admit(const QString& shortcutID, bool isKeyUp, ShortcutDeliverySource source,
                                    const QDateTime& now)
{
    const Key key{shortcutID, isKeyUp};
    const auto existing = m_admissions.constFind(key);
    if (existing != m_admissions.cend() && existing->source != source) {
        const auto elapsed = elapsedSeconds(existing->at, now);
        if (elapsed && *elapsed >= 0 && *elapsed <= m_window)
            return false;
    }
    m_admissions.insert(key, Admission{source, now});
    if (m_admissions.size() > kPruneAbove) {
        m_admissions.removeIf([&](const QHash<Key, Admission>::iterator& it) {
            const auto elapsed = elapsedSeconds(it.value().at, now);
            return elapsed && *elapsed > m_window;
        });
    }
    return true;
}

} // namespace ShortcutsKit
