#include "ShortcutsFlow/shortcuts_flow_strings.h"

#include "Foundation/l10n.h"

#include <QtGlobal>

#include <mutex>

namespace ShortcutsFlow {

QString shortcutsString(const QString& key, bool desktopRunsShortcuts)
{
    static const QString table = QStringLiteral("ShortcutsFlow_ShortcutsFlow");
    // The same texts, those of a desktop that runs the shortcuts in place of theirs.
    static const QString desktopTable = QStringLiteral("ShortcutsFlow_ShortcutsFlow.desktop");
    static std::once_flag once;
    std::call_once(once, [] {
        const QString base = QStringLiteral(":/ShortcutsFlow_ShortcutsFlow/en.json");
        if (!fdn::l10n::loadStrings(table, base) || !fdn::l10n::loadStrings(desktopTable, base))
            qFatal("unable to find bundle named ShortcutsFlow_ShortcutsFlow");
        fdn::l10n::loadStrings(desktopTable, QStringLiteral(":/ShortcutsFlow_ShortcutsFlow/en.wayland.json"));
    });
    return fdn::l10n::string(desktopRunsShortcuts ? desktopTable : table, key);
}

} // namespace ShortcutsFlow
