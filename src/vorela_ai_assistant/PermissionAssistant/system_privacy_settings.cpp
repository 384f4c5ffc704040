#include "PermissionAssistant/system_privacy_settings.h"

#include "Platform/Workspace/desktop_application_launcher.h"

#include <QGuiApplication>
#include <QScreen>

namespace vorela {

QString permissionTypeName(PermissionType permission)
{
    switch (permission) {
    case PermissionType::accessibility:
        return QStringLiteral("accessibility");
    }
    return QStringLiteral("unknown");
}

std::optional<PermissionType> permissionTypeFromName(QStringView name)
{
    for (const PermissionType permission : allPermissionTypes()) {
        if (name == permissionTypeName(permission))
            return permission;
    }
    return std::nullopt;
}

const std::vector<PermissionType>& allPermissionTypes()
{
    static const std::vector<PermissionType> all{PermissionType::accessibility};
    return all;
}

namespace SystemPrivacySettings {

const std::vector<DesktopPanelRow>& table()
{
    // Accessibility, screen recording, speech recognition, automation, input monitoring and full
    // disk access have no panel on any desktop: the accessibility switch is the guide's own card.
    static const std::vector<DesktopPanelRow> rows{
        {QStringLiteral("GNOME"), PrivacyPane::microphone, {QStringLiteral("gnome-microphone-panel.desktop")}},
        {QStringLiteral("GNOME"),
         PrivacyPane::soundInput,
         {QStringLiteral("gnome-sound-panel.desktop"), QStringLiteral("org.gnome.Settings.desktop")}},
        {QStringLiteral("GNOME"), PrivacyPane::keyboardShortcuts, {QStringLiteral("gnome-keyboard-panel.desktop")}},
        {QStringLiteral("GNOME"), PrivacyPane::notifications, {QStringLiteral("gnome-notifications-panel.desktop")}},
        {QStringLiteral("KDE"), PrivacyPane::microphone, {QStringLiteral("kcm_pulseaudio.desktop")}},
        {QStringLiteral("KDE"), PrivacyPane::soundInput, {QStringLiteral("kcm_pulseaudio.desktop")}},
        {QStringLiteral("KDE"), PrivacyPane::keyboardShortcuts, {QStringLiteral("kcm_keys.desktop")}},
        {QString(),
         PrivacyPane::microphone,
         {QStringLiteral("pavucontrol.desktop"), QStringLiteral("org.pulseaudio.pavucontrol.desktop")}},
        {QString(),
         PrivacyPane::soundInput,
         {QStringLiteral("pavucontrol.desktop"), QStringLiteral("org.pulseaudio.pavucontrol.desktop")}},
    };
    return rows;
}

QStringList desktopIds(PrivacyPane pane, QStringView currentDesktop)
{
    const auto named = [currentDesktop](const DesktopPanelRow& row) {
        for (const QStringView entry : currentDesktop.split(u':', Qt::SkipEmptyParts)) {
            if (entry.compare(row.desktop, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    };
    bool known = false;
    QStringList ids;
    for (const DesktopPanelRow& row : table()) {
        if (row.desktop.isEmpty() || !named(row))
            continue;
        known = true;
        if (row.pane == pane)
            ids << row.desktopIds;
    }
    for (const DesktopPanelRow& row : table()) {
        if (row.pane == pane && !known && !row.desktop.isEmpty())
            ids << row.desktopIds;
    }
    for (const DesktopPanelRow& row : table()) {
        if (row.pane == pane && row.desktop.isEmpty())
            ids << row.desktopIds;
    }
    ids.removeDuplicates();
    return ids;
}

QStringList desktopIds(PrivacyPane pane)
{
    return desktopIds(pane, qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
}

bool canOpen(PrivacyPane pane)
{
    return Platform::firstInstalledDesktopApplication(desktopIds(pane)).has_value();
}

bool open(PrivacyPane pane)
{
    return Platform::launchFirstInstalledDesktopApplication(desktopIds(pane)).has_value();
}

} // namespace SystemPrivacySettings

std::vector<ScreenArea> SettingsWindowLocator::screens(std::optional<std::size_t>& primary)
{
    std::vector<ScreenArea> result;
    primary.reset();
    const QScreen* primaryScreen = QGuiApplication::primaryScreen();
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen == primaryScreen)
            primary = result.size();
        result.push_back({QRectF(screen->geometry()), QRectF(screen->availableGeometry())});
    }
    return result;
}

std::optional<QRectF> SettingsWindowLocator::settingsWindowFrame()
{
    std::optional<std::size_t> primary;
    const std::vector<ScreenArea> all = screens(primary);
    if (all.empty())
        return std::nullopt;
    return all[primary.value_or(0)].available;
}

QRectF SettingsWindowLocator::visibleFrame(const QRectF& rect)
{
    std::optional<std::size_t> primary;
    const std::vector<ScreenArea> all = screens(primary);
    return visibleFrame(rect, all, primary);
}

QRectF SettingsWindowLocator::visibleFrame(const QRectF& rect, const std::vector<ScreenArea>& screens,
                                           std::optional<std::size_t> primary)
{
    for (const ScreenArea& screen : screens) {
        if (screen.frame.intersects(rect))
            return screen.available;
    }
    if (primary && *primary < screens.size())
        return screens[*primary].available;
    if (!screens.empty())
        return screens.front().available;
    return {};
}

} // namespace vorela
