#include "StatusBar/menu_bar_view_model.h"

#include "Foundation/follow.h"

#include <QPointer>

namespace vorela::statusbar {

QString rawValue(StatusBarAction action)
{
    switch (action) {
    case StatusBarAction::openVorela:
        return QStringLiteral("open_vorela");
    case StatusBarAction::screenshotToListen:
        return QStringLiteral("screenshot_to_listen");
    case StatusBarAction::playSelectedText:
        return QStringLiteral("play_selected_text");
    case StatusBarAction::pause:
        return QStringLiteral("pause");
    case StatusBarAction::resume:
        return QStringLiteral("resume");
    case StatusBarAction::helpCenter:
        return QStringLiteral("help_center");
    case StatusBarAction::reportProblem:
        return QStringLiteral("report_problem");
    case StatusBarAction::keyboardShortcuts:
        return QStringLiteral("keyboard_shortcuts");
    case StatusBarAction::pasteLastTranscript:
        return QStringLiteral("paste_last_transcript");
    case StatusBarAction::selectMicrophone:
        return QStringLiteral("select_microphone");
    case StatusBarAction::quit:
        return QStringLiteral("quit");
    }
    return {};
}

QString analyticsDisplayName(const QString& snakeCase)
{
    QStringList words = snakeCase.split(QLatin1Char('_'));
    for (QString& word : words) {
        if (!word.isEmpty())
            word = word.left(1).toUpper() + word.mid(1).toLower();
    }
    return words.join(QLatin1Char(' '));
}

const std::vector<float>& availableMenuSpeeds()
{
    return readaloud::availableSpeeds();
}

template<typename T, typename Apply>
fdn::TaskHandle<void> MenuBarViewModel::follow(std::function<fdn::AsyncStream<T>()> stream, Apply apply)
{
    if (!stream)
        return {};
    QPointer<MenuBarViewModel> self(this);
    return fdn::spawn(fdn::mainExecutor(),
                      [self, stream = std::move(stream), apply](std::stop_token stop) -> QCoro::Task<void> {
                          // A model gone before its first turn leaves services that may be gone too.
                          if (!self || stop.stop_requested())
                              co_return;
                          fdn::AsyncStream<T> values = stream();
                          co_await fdn::forEachWhileAlive(self, std::move(values), stop, apply);
                      });
}

MenuBarViewModel::MenuBarViewModel(MenuBarServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    m_isAccessGranted = m_services.accessGranted();
    m_isAuthenticated = m_services.isAuthenticated();
    m_permissionObserverTask = follow<bool>(m_services.accessGrantedStream,
                                            [](MenuBarViewModel& m, bool granted) { m.setAccessGranted(granted); });
    m_authObserverTask = follow<bool>(m_services.authenticatedStream,
                                      [](MenuBarViewModel& m, bool signedIn) { m.setAuthenticated(signedIn); });
    m_onboardingObserverTask = follow<ApplicationUserState>(m_services.applicationStateStream,
                                                            [](MenuBarViewModel& m, ApplicationUserState state) {
        m.setOnboarding(state == ApplicationUserState::onboarding);
    });
    m_shortcutsArmingObserverTask = follow<bool>(m_services.shortcutsNotArmedStream,
                                                 [](MenuBarViewModel& m, bool notArmed) {
        m.setShortcutsNotArmed(notArmed);
    });
    m_keyringObserverTask = follow<MenuKeyringState>(
        m_services.keyringStateStream, [](MenuBarViewModel& m, MenuKeyringState state) { m.setKeyringState(state); });
    if (m_services.autoUpdater)
        connect(m_services.autoUpdater.get(), &AutoUpdateService::statusChanged, this,
                &MenuBarViewModel::updateStatusChanged);
}

MenuBarViewModel::~MenuBarViewModel()
{
    m_permissionObserverTask.cancel();
    m_authObserverTask.cancel();
    m_onboardingObserverTask.cancel();
    m_shortcutsArmingObserverTask.cancel();
    m_keyringObserverTask.cancel();
}

void MenuBarViewModel::setAccessGranted(bool value)
{
    if (std::exchange(m_isAccessGranted, value) != value)
        Q_EMIT isAccessGrantedChanged();
}

void MenuBarViewModel::setAuthenticated(bool value)
{
    if (std::exchange(m_isAuthenticated, value) != value)
        Q_EMIT isAuthenticatedChanged();
}

void MenuBarViewModel::setOnboarding(bool value)
{
    if (std::exchange(m_isOnboarding, value) != value)
        Q_EMIT isOnboardingChanged();
}

void MenuBarViewModel::setShortcutsNotArmed(bool value)
{
    if (std::exchange(m_areShortcutsNotArmed, value) != value)
        Q_EMIT areShortcutsNotArmedChanged();
}

void MenuBarViewModel::setKeyringState(MenuKeyringState value)
{
    if (std::exchange(m_keyringState, value) != value)
        Q_EMIT keyringStateChanged();
}

QString MenuBarViewModel::playMenuTitleKey() const
{
    return audioState() == MenuAudioState::idle ? QStringLiteral("menuBar.playSelectedText")
                                                : QStringLiteral("menuBar.replaySelectedText");
}

std::optional<AutoUpdateStatus> MenuBarViewModel::updateStatus() const
{
    if (!m_services.autoUpdater)
        return std::nullopt;
    return m_services.autoUpdater->status();
}

QString MenuBarViewModel::updateActionTitleKey() const
{
    switch (updateStatus().value_or(AutoUpdateStatus::unknown)) {
    case AutoUpdateStatus::available:
    case AutoUpdateStatus::failed:
        return QStringLiteral("settings.update.installUpdate");
    case AutoUpdateStatus::readyToRelaunch:
        return QStringLiteral("settings.update.restartToInstall");
    default:
        return QStringLiteral("settings.general.checkForUpdates");
    }
}

std::optional<QString> MenuBarViewModel::updateStatusText() const
{
    switch (updateStatus().value_or(AutoUpdateStatus::unknown)) {
    case AutoUpdateStatus::available:
    case AutoUpdateStatus::readyToRelaunch:
    case AutoUpdateStatus::downloading:
    case AutoUpdateStatus::failed:
    case AutoUpdateStatus::checking:
    case AutoUpdateStatus::feedStale:
        return m_services.autoUpdater->settingsText();
    default:
        return std::nullopt;
    }
}

void MenuBarViewModel::trackStatusBarAction(StatusBarAction action)
{
    m_services.logRawEvent(analyticsDisplayName(QStringLiteral("status_bar_action")),
                           {{QStringLiteral("action"), rawValue(action)}});
}

void MenuBarViewModel::playSelectedText()
{
    trackStatusBarAction(StatusBarAction::playSelectedText);
    if (m_services.refreshAccessGranted())
        m_services.playSelection();
    else
        m_services.presentAccessibilityGuidance(QStringLiteral("menu_bar_read_selection"));
}

void MenuBarViewModel::togglePauseResume()
{
    const MenuAudioState state = audioState();
    if (state == MenuAudioState::idle)
        return;
    trackStatusBarAction(state == MenuAudioState::playing ? StatusBarAction::pause : StatusBarAction::resume);
    m_services.togglePlayback();
}

void MenuBarViewModel::toggleDictation()
{
    if (m_services.isDictationActive()) {
        m_services.stopDictation();
        return;
    }
    if (m_services.refreshAccessGranted())
        m_services.startHandsFreeDictation();
    else
        m_services.showMainWindow();
}

void MenuBarViewModel::pasteLastTranscript()
{
    trackStatusBarAction(StatusBarAction::pasteLastTranscript);
    if (m_services.isDictationActive() || m_isPastingLastTranscript || !m_services.lastTranscript)
        return;
    m_isPastingLastTranscript = true;
    QPointer<MenuBarViewModel> self(this);
    m_pasteTask = fdn::spawn(fdn::mainExecutor(), [self]() -> QCoro::Task<void> {
        if (!self)
            co_return;
        if (self->m_services.isDictationActive()) {
            self->m_isPastingLastTranscript = false;
            co_return;
        }
        auto reading = self->m_services.lastTranscript();
        const std::optional<QString> text = co_await std::move(reading);
        if (!self)
            co_return;
        if (text && !text->trimmed().isEmpty())
            self->m_services.writeText(*text);
        self->m_isPastingLastTranscript = false;
    });
}

void MenuBarViewModel::selectVoice(const QString& id)
{
    if (!m_services.changeToListedVoice(id))
        m_services.setUnlistedVoice(id);
}

void MenuBarViewModel::selectMicrophone(std::optional<QString> id)
{
    trackStatusBarAction(StatusBarAction::selectMicrophone);
    m_services.selectMicrophone(std::move(id));
}

void MenuBarViewModel::showHome()
{
    trackStatusBarAction(StatusBarAction::openVorela);
    m_services.showMainWindow();
}

void MenuBarViewModel::performUpdateAction()
{
    const std::shared_ptr<AutoUpdateService>& updater = m_services.autoUpdater;
    if (!updater)
        return;
    AutoUpdateStatus status = updater->status();
    if (status == AutoUpdateStatus::available || status == AutoUpdateStatus::failed)
        m_services.showMainWindow();
    status = updater->status();
    switch (status) {
    case AutoUpdateStatus::available:
    case AutoUpdateStatus::failed:
        updater->startUpdateInBackground();
        break;
    case AutoUpdateStatus::readyToRelaunch:
        if (updater->hasUpdater())
            updater->triggerImmediateInstallation();
        break;
    default:
        updater->checkForUpdates();
        break;
    }
}

} // namespace vorela::statusbar
