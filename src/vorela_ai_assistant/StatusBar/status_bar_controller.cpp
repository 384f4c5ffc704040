#include "StatusBar/status_bar_controller.h"

#include "StatusBar/tray_icon_accessible.h"

#include "AppUI/playback_speed_text.h"

#include "Foundation/follow.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

namespace vorela::statusbar {

namespace {

template<typename T>
fdn::TaskHandle<void> observe(QObject* owner, const std::function<fdn::AsyncStream<T>()>& stream,
                              std::function<void()> onValue)
{
    if (!stream)
        return {};
    QPointer<QObject> self(owner);
    return fdn::spawn(fdn::mainExecutor(), [self, stream, onValue](std::stop_token stop) -> QCoro::Task<void> {
        fdn::AsyncStream<T> values = stream();
        auto each = [onValue](const T&) { onValue(); };
        co_await fdn::forEachWhileAlive(self, std::move(values), stop, each);
    });
}

} // namespace

QString statusItemToolTip(const MenuBarServices& services)
{
    QString tip = QStringLiteral("Vorela");
    if (services.showSpeedInMenuBar())
        tip += QStringLiteral(" \u2013 ") + AppUI::menuBarSpeedText(services.currentRate(), services.showSpeedAsWPM());
    return tip;
}

StatusBarController::StatusBarController(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_model(std::make_unique<MenuBarViewModel>(m_deps.services))
    , m_menu(std::make_unique<StatusMenu>(*m_model))
    , m_tray(std::make_unique<QSystemTrayIcon>())
    // Without a StatusNotifierItem host Qt falls back to an XEmbed icon, which a Wayland session
    // has no place for: Qt would only warn as it tried.
    , m_trayCanShow(!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))
                    || QSystemTrayIcon::isSystemTrayAvailable())
{
    installTrayIconAccessible(*m_tray);
    m_menu->maxMenuHeight = [this]() -> std::optional<double> {
        QScreen* screen = QGuiApplication::screenAt(m_tray->geometry().center());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (!screen)
            return std::nullopt;
        return 0.8 * screen->availableGeometry().height();
    };
    connect(&m_menu->menu(), &QMenu::aboutToShow, m_menu.get(), &StatusMenu::rebuild);
    // Built once now as well: a StatusNotifierItem host reads the exported layout ahead and shows
    // that at the first right-click; the rebuild at opening reaches it only afterwards.
    m_menu->rebuild();
    m_tray->setContextMenu(&m_menu->menu());
    connect(m_tray.get(), &QSystemTrayIcon::activated, this, &StatusBarController::handleActivation);

    m_pressedTimer.setSingleShot(true);
    m_pressedTimer.setInterval(pressedMilliseconds);
    connect(&m_pressedTimer, &QTimer::timeout, this, [this] {
        m_pressed = false;
        scheduleButtonRefresh();
    });
    m_bufferingTimer.setInterval(bufferingFrameMilliseconds);
    connect(&m_bufferingTimer, &QTimer::timeout, this, [this] {
        m_bufferingFrame = (m_bufferingFrame + 1) % StatusIconKey::bufferingFrames;
        refreshButton();
    });

    const MenuBarServices& s = m_model->services();
    m_stateObserver = observe<MenuAudioState>(this, s.audioStateStream, [this] { scheduleButtonRefresh(); });
    m_speedObserver = observe<float>(this, s.speedStream, [this] {
        scheduleButtonRefresh();
        m_menu->refreshSpeedSubmenu();
    });
    // The stored voice reaches the playback service after the menu's first build (once the voice
    // lists are read): the layout a host read ahead names it as well. Changed in place: a
    // rebuild would give every row a new id, and a click on the layout a host shows would be lost.
    m_voiceObserver = observe<QString>(this, s.voiceIdStream, [this] { m_menu->refreshVoiceSubmenu(); });
    connect(m_model.get(), &MenuBarViewModel::isAccessGrantedChanged, this, [this] {
        const bool granted = m_model->isAccessGranted();
        if (m_lastObservedAccessGranted != granted) {
            m_lastObservedAccessGranted = granted;
            scheduleButtonRefresh();
        }
    });
    connect(m_model.get(), &MenuBarViewModel::areShortcutsNotArmedChanged, this,
            &StatusBarController::scheduleButtonRefresh);
    connect(m_model.get(), &MenuBarViewModel::keyringStateChanged, this, &StatusBarController::scheduleButtonRefresh);
    // What the host read ahead follows the changes that reshape the menu.
    for (auto changed : {&MenuBarViewModel::isAccessGrantedChanged, &MenuBarViewModel::isAuthenticatedChanged,
                         &MenuBarViewModel::isOnboardingChanged, &MenuBarViewModel::areShortcutsNotArmedChanged,
                         &MenuBarViewModel::keyringStateChanged})
        connect(m_model.get(), changed, this, [this] {
            if (!m_menu->menu().isVisible())
                m_menu->rebuild();
        });
    connect(m_model.get(), &MenuBarViewModel::updateStatusChanged, m_menu.get(), &StatusMenu::refreshUpdateRows);
    m_menu->refreshUpdateRows();
    refreshButton();
}

StatusBarController::~StatusBarController()
{
    m_stateObserver.cancel();
    m_speedObserver.cancel();
    m_voiceObserver.cancel();
    m_tray->setContextMenu(nullptr);
}

void StatusBarController::dismissMenu()
{
    m_menu->dismiss();
}

StatusIconKey StatusBarController::iconKey() const
{
    const MenuBarServices& s = m_model->services();
    StatusIconKey key;
    key.audioState = s.audioState();
    key.showsPlayPause = s.showPlayPauseInMenuBar();
    key.hasAccessibilityPermission = m_model->isAccessGranted();
    key.shortcutsArmed = !m_model->areShortcutsNotArmed();
    key.keyringReadable = !m_model->isAuthenticated() || m_model->keyringState() == MenuKeyringState::readable;
    key.pressed = m_pressed;
    key.bufferingFrame = key.audioState == MenuAudioState::buffering ? m_bufferingFrame : 0;
    return key;
}

void StatusBarController::scheduleButtonRefresh()
{
    if (m_buttonUpdatePending)
        return;
    m_buttonUpdatePending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
        m_buttonUpdatePending = false;
        refreshButton();
        },
        Qt::QueuedConnection);
}

void StatusBarController::refreshButton()
{
    const MenuBarServices& s = m_model->services();
    if (!s.menuBarIntegrationEnabled()) {
        m_bufferingTimer.stop();
        m_tray->hide();
        Q_EMIT buttonRefreshed();
        return;
    }
    const StatusIconKey key = iconKey();
    if (key.audioState == MenuAudioState::buffering) {
        if (!m_bufferingTimer.isActive())
            m_bufferingTimer.start();
    } else {
        m_bufferingTimer.stop();
        m_bufferingFrame = 0;
    }
    m_tray->setIcon(m_icons.icon(key));
    m_tray->setToolTip(statusItemToolTip(s));
    if (!m_tray->isVisible() && m_trayCanShow)
        m_tray->show();
    Q_EMIT buttonRefreshed();
}

void StatusBarController::handleActivation(QSystemTrayIcon::ActivationReason reason)
{
    const MenuBarServices& s = m_model->services();
    if (!s.menuBarIntegrationEnabled())
        return;
    if (reason == QSystemTrayIcon::Trigger && s.showPlayPauseInMenuBar()) {
        m_pressed = true;
        m_pressedTimer.start();
        refreshButton();
        s.handlePlayClick();
        return;
    }
    if (reason == QSystemTrayIcon::Trigger)
        popUpMenu();
}

void StatusBarController::popUpMenu()
{
    QMenu& menu = m_menu->menu();
    if (menu.isVisible())
        return;
    menu.popup(QCursor::pos());
}

} // namespace vorela::statusbar
