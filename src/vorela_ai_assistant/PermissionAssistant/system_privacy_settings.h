#pragma once

// The permissions the guide knows, the desktop's settings panels of each privacy setting and the
// place the guide's card goes. A panel is named by its desktop-file id and started through GIO,
// never through a command line.

#include <QRectF>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <vector>

namespace vorela {

enum class PermissionType { accessibility };

QString permissionTypeName(PermissionType permission);
// Only the exact raw value makes a permission.
std::optional<PermissionType> permissionTypeFromName(QStringView name);
const std::vector<PermissionType>& allPermissionTypes();

enum class PrivacyPane {
    accessibility,
    microphone,
    screenRecording,
    speechRecognition,
    automation,
    notifications,
    inputMonitoring,
    fullDiskAccess,
    keyboardShortcuts,
    soundInput,
};

// One row: a desktop (an XDG_CURRENT_DESKTOP entry; empty for any desktop) and its panels of a
// pane, in the order tried.
struct DesktopPanelRow
{
    QString desktop;
    PrivacyPane pane;
    QStringList desktopIds;
};

namespace SystemPrivacySettings {

const std::vector<DesktopPanelRow>& table();

// The panels to try for `pane` on `currentDesktop` (XDG_CURRENT_DESKTOP, entries separated by
// ':', compared without case): the named desktops' rows, then those of any desktop. An unknown
// or empty desktop tries every desktop's rows first.
QStringList desktopIds(PrivacyPane pane, QStringView currentDesktop);
QStringList desktopIds(PrivacyPane pane);

bool canOpen(PrivacyPane pane);
// Starts the first installed panel; false when none is installed or none started.
bool open(PrivacyPane pane);

} // namespace SystemPrivacySettings

// A screen as the guide places on it: its whole frame and the part not taken by panels.
struct ScreenArea
{
    QRectF frame;
    QRectF available;
};

// Where the guide's card is put: no desktop has a settings window for the switch, so the card
// sits at the top of the primary screen's free area. Main thread (it reads the screens).
class SettingsWindowLocator
{
public:
    // The primary screen's available geometry; none without a screen.
    static std::optional<QRectF> settingsWindowFrame();
    // The available area of the screen that holds `rect`.
    static QRectF visibleFrame(const QRectF& rect);

    // The screens in Qt's order, the primary one marked.
    static std::vector<ScreenArea> screens(std::optional<std::size_t>& primary);
    // The available area of the first screen `rect` meets, else of the primary screen, else of
    // the first; an empty rectangle without screens.
    static QRectF visibleFrame(const QRectF& rect, const std::vector<ScreenArea>& screens,
                               std::optional<std::size_t> primary);
};

} // namespace vorela
