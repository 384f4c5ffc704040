#include "ShortcutsFlow/shortcuts_flow_strings.h"

#include "Foundation/l10n.h"

#include "Platform/DesktopSession/desktop_session.h"

#include <QtGlobal>

#include <mutex>

namespace ShortcutsFlow {

QString shortcutsString(const QString& key)
{
    static const QString table = QStringLiteral("ShortcutsFlow_ShortcutsFlow");
    static std::once_flag once;
    std::call_once(once, [] {
        if (!fdn::l10n::loadStrings(table, QStringLiteral(":/ShortcutsFlow_ShortcutsFlow/en.json")))
            qFatal("unable to find bundle named ShortcutsFlow_ShortcutsFlow");
        // The desktop's portal records and runs the shortcuts there.
        if (Platform::DesktopSession::sessionKind() == Platform::DesktopSession::SessionKind::wayland)
            fdn::l10n::loadStrings(table, QStringLiteral(":/ShortcutsFlow_ShortcutsFlow/en.wayland.json"));
    });
    return fdn::l10n::string(table, key);
}

} // namespace ShortcutsFlow
