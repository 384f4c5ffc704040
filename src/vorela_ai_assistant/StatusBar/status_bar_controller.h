#pragma once
// The program's item in the desktop's tray and its status menu. A left click on the item is the
// play zone while the item shows play and pause (reading starts or pauses at once), otherwise it
// opens the menu; a right click, or the tray host asking for the menu, opens it too. Made once
// when launch completes and kept for the life of the process; it also keeps the mini player's
// window manager. Main thread only.

#include "Screenshot/screenshot_neighbours.h"
#include "StatusBar/menu_bar_view_model.h"
#include "StatusBar/status_icon.h"
#include "StatusBar/status_menu.h"

#include <QSystemTrayIcon>
#include <QTimer>

#include <memory>

namespace vorela::statusbar {

class StatusBarController final : public QObject, public screenshot::MenuBarMenuDismissing
{
    Q_OBJECT

public:
    // The highlight after a click on the play zone.
    static constexpr int pressedMilliseconds = 100;
    // At most 8 frames a second.
    static constexpr int bufferingFrameMilliseconds = 125;

    struct Dependencies
    {
        MenuBarServices services;
        // The mini player's window manager, kept as long as the controller.
        std::shared_ptr<void> playerWindows;
    };

    explicit StatusBarController(Dependencies dependencies, QObject* parent = nullptr);
    ~StatusBarController() override;

    void dismissMenu() override;

    MenuBarViewModel& model() { return *m_model; }
    StatusMenu& statusMenu() { return *m_menu; }
    QSystemTrayIcon& trayIcon() { return *m_tray; }
    // The key the item is drawn from now.
    StatusIconKey iconKey() const;
    const StatusIconCache& iconCache() const { return m_icons; }

    // One redraw on a later turn, however many requests come in this one.
    void scheduleButtonRefresh();
    void refreshButton();
    void handleActivation(QSystemTrayIcon::ActivationReason reason);

Q_SIGNALS:
    // After each redraw.
    void buttonRefreshed();

private:
    void popUpMenu();

    Dependencies m_deps;
    std::unique_ptr<MenuBarViewModel> m_model;
    std::unique_ptr<StatusMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    bool m_trayCanShow;
    StatusIconCache m_icons;
    QTimer m_pressedTimer;
    QTimer m_bufferingTimer;
    bool m_pressed = false;
    int m_bufferingFrame = 0;
    bool m_buttonUpdatePending = false;
    std::optional<bool> m_lastObservedAccessGranted;
    fdn::TaskHandle<void> m_stateObserver;
    fdn::TaskHandle<void> m_speedObserver;
    fdn::TaskHandle<void> m_voiceObserver;
};

// "Vorela", then the speed when the item shows it.
QString statusItemToolTip(const MenuBarServices& services);

} // namespace vorela::statusbar
