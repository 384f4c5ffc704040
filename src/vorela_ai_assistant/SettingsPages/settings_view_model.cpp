#include "SettingsPages/settings_view_model.h"

#include "Analytics/analytics_service.h"
#include "Playback/audio_service.h"
#include "Settings/current_user_observing_service.h"
#include "Settings/dictation_user_settings.h"
#include "Settings/launch_at_login_service.h"
#include "Settings/playback_preferences.h"
#include "Settings/user_preferences_interactor.h"
#include "Telemetry/CrashReporting/sentry_service.h"
#include "Telemetry/Service/observability.h"

#include "AccessibilityKit/accessibility_trust_monitor.h"
#include "AppUI/service_contracts.h"
#include "DictationLanguageCatalog/dictation_language_catalog.h"
#include "Platform/LoginItem/login_item_service.h"

#include "Foundation/attempt.h"
#include "Foundation/bundle.h"
#include "Foundation/errors.h"
#include "Foundation/follow.h"

#include <QCryptographicHash>
#include <QPointer>

namespace vorela::settings_pages {

namespace {

const QString shareUsageStatisticsKey = QStringLiteral("settings.general.shareUsageStatistics");
const QString shareFailedSessionLogsKey = QStringLiteral("settings.general.shareFailedSessionLogs");

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// "general_settings_changed" is sent as "General Settings Changed".
QString eventName(const QString& key)
{
    QStringList words = key.split(QLatin1Char('_'));
    for (QString& word : words) {
        if (!word.isEmpty())
            word = word.left(1).toUpper() + word.mid(1).toLower();
    }
    return words.join(QLatin1Char(' '));
}

PreviewPlaybackState previewState(playback::AudioState state)
{
    switch (state) {
    case playback::AudioState::idle:
        return PreviewPlaybackState::idle;
    case playback::AudioState::playing:
        return PreviewPlaybackState::playing;
    case playback::AudioState::paused:
        return PreviewPlaybackState::paused;
    case playback::AudioState::buffering:
        return PreviewPlaybackState::buffering;
    }
    return PreviewPlaybackState::idle;
}

std::vector<QString> toVector(const QStringList& list)
{
    return {list.begin(), list.end()};
}

QStringList toList(const std::vector<QString>& codes)
{
    return QStringList(codes.begin(), codes.end());
}

} // namespace

SettingsViewModel::SettingsViewModel(SettingsViewModelServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_defaults(*m_services.standardDefaults)
    , m_clock(m_services.clock ? *m_services.clock : fdn::defaultClock())
{
    if (m_services.loginItem)
        m_launchAtStartup = m_services.loginItem->status() == Platform::LoginItemStatus::enabled;
    m_shareUsageStatistics = m_defaults.boolValue(shareUsageStatisticsKey);
    if (m_services.playbackPreferences)
        m_menuBarPreviewSpeedRate = m_services.playbackPreferences->speedRate();
    if (m_services.audioService)
        m_menuBarPreviewAudioState = previewState(m_services.audioService->state());
    if (m_services.accessibilityMonitor)
        m_menuBarPreviewIsAccessGranted = m_services.accessibilityMonitor->accessGranted();
    if (!m_defaults.contains(shareFailedSessionLogsKey))
        m_defaults.set(shareFailedSessionLogsKey, true);
    m_appVersion = versionText(m_services.shortVersion ? m_services.shortVersion : fdn::Bundle::version(),
                               m_services.buildNumber ? m_services.buildNumber : fdn::Bundle::buildNumber());

    if (const auto& preferences = m_services.playbackPreferences) {
        const auto selectionChanged = [this] { Q_EMIT selectedMenuBarDisplayOptionChanged(); };
        connect(preferences.get(), &PlaybackPreferences::showPlayPauseInMenuBarChanged, this, selectionChanged);
        connect(preferences.get(), &PlaybackPreferences::showSpeedInMenuBarChanged, this, selectionChanged);
        connect(preferences.get(), &PlaybackPreferences::showSpeedAsWPMChanged, this, selectionChanged);
        connect(preferences.get(), &PlaybackPreferences::menuBarIntegrationEnabledChanged, this,
                &SettingsViewModel::menuBarIntegrationEnabledChanged);
    }
    if (const auto& updates = m_services.autoUpdateService)
        connect(updates.get(), &AutoUpdateServicing::updateStatusChanged, this,
                &SettingsViewModel::updateStatusChanged);
    if (m_services.userAccount) {
        m_accountTask = fdn::followWhileAlive(
            fdn::mainExecutor(), QPointer<SettingsViewModel>(this), m_services.userAccount->accountUpdates(),
            [](SettingsViewModel& self, const auto&) { Q_EMIT self.accountChanged(); });
    }

    observeMenuBarPreviewSources();
    observePrivacyMode();
    observeSpokenLanguages();
}

SettingsViewModel::~SettingsViewModel()
{
    for (const fdn::AnyTask& task : m_previewTasks)
        task.cancel();
    m_menuBarPreviewAccessibilityTask.cancel();
    m_privacyModeTask.cancel();
    m_spokenLanguagesTask.cancel();
    m_spokenLanguagesAuthTask.cancel();
    m_spokenLanguagesPersistTask.cancel();
    m_resetLinkTask.cancel();
    m_accountTask.cancel();
}

QString SettingsViewModel::versionText(const std::optional<QString>& shortVersion, const std::optional<QString>& build)
{
    const auto part = [](const std::optional<QString>& value) {
        return value && !value->isEmpty() ? *value : QStringLiteral("?");
    };
    return part(shortVersion) + QStringLiteral(" (") + part(build) + QStringLiteral(")");
}

QString SettingsViewModel::accountEmailHash(const QString& email)
{
    return QString::fromLatin1(QCryptographicHash::hash(email.toUtf8(), QCryptographicHash::Sha256).toHex());
}

void SettingsViewModel::sendSettingsChanged(const QString& name, const QString& previous, const QString& current)
{
    if (!m_services.analyticsService)
        return;
    m_services.analyticsService->logRawEvent(eventName(QStringLiteral("general_settings_changed")),
                                             {{QStringLiteral("setting_name"), name},
                                              {QStringLiteral("previous_value"), previous},
                                              {QStringLiteral("current_value"), current}});
}

void SettingsViewModel::logAuth(const QString& message, const std::map<QString, QString>& attributes)
{
    if (!m_services.appObservability)
        return;
    TelemetryAttributes telemetry;
    for (const auto& [key, value] : attributes)
        telemetry[TelemetryAttributeKey(key)] = TelemetryValue(value);
    m_services.appObservability->makeScope(TelemetryFeatureArea::auth).log(message, TelemetrySeverity::info, telemetry);
}

// General switches.

void SettingsViewModel::setLaunchAtStartup(bool value)
{
    const bool old = m_launchAtStartup;
    m_launchAtStartup = value;
    if (old != value)
        Q_EMIT launchAtStartupChanged();
    if (m_services.launchAtLoginService)
        m_services.launchAtLoginService->setEnabled(value);
    sendSettingsChanged(QStringLiteral("launch_at_startup"), boolText(old), boolText(value));
}

void SettingsViewModel::setShareUsageStatistics(bool value)
{
    const bool old = m_shareUsageStatistics;
    m_shareUsageStatistics = value;
    if (old != value)
        Q_EMIT shareUsageStatisticsChanged();
    m_defaults.set(shareUsageStatisticsKey, value);
    sendSettingsChanged(QStringLiteral("help_us_improve"), boolText(old), boolText(value));
}

// Privacy mode.

void SettingsViewModel::setPrivacyModeEnabled(bool value)
{
    const bool old = m_privacyModeEnabled;
    if (old == value)
        return;
    m_privacyModeEnabled = value;
    Q_EMIT privacyModeEnabledChanged();
    if (m_isSyncingPrivacyMode)
        return;
    persistPrivacyMode(value);
    sendSettingsChanged(QStringLiteral("privacy_mode"), boolText(old), boolText(value));
}

void SettingsViewModel::observePrivacyMode()
{
    if (!m_services.currentUserObserver)
        return;
    std::weak_ptr<Setting<bool>> weakSetting =
        m_services.currentUserObserver->preferencesInteractor()->dictation()->privacyMode;
    QPointer<SettingsViewModel> weak(this);
    m_privacyModeTask = fdn::spawn(fdn::mainExecutor(),
                                   [weak, weakSetting](std::stop_token token) -> QCoro::Task<void> {
                                       fdn::AsyncStream<bool> values;
                                       {
                                           auto setting = weakSetting.lock();
                                           if (!setting)
                                               co_return;
                                           values = setting->stream();
                                       }
                                       auto sync = [](SettingsViewModel& self, bool value) {
                                           self.m_isSyncingPrivacyMode = true;
                                           self.setPrivacyModeEnabled(value);
                                           self.m_isSyncingPrivacyMode = false;
                                       };
                                       co_await fdn::forEachWhileAlive(weak, std::move(values), token, sync);
                                   });
}

void SettingsViewModel::persistPrivacyMode(bool value)
{
    if (!m_services.currentUserObserver)
        return;
    const SettingPtr<bool> setting = m_services.currentUserObserver->preferencesInteractor()->dictation()->privacyMode;
    fdn::spawn(fdn::mainExecutor(), [setting, value]() -> QCoro::Task<void> { co_await setting->set(value); });
}

// Spoken languages.

std::optional<QString> SettingsViewModel::currentUserId() const
{
    if (!m_services.currentUserObserver)
        return std::nullopt;
    const auto user = m_services.currentUserObserver->currentUser();
    if (!user)
        return std::nullopt;
    return user->uid();
}

void SettingsViewModel::applySpokenLanguageCodes(const QStringList& codes)
{
    m_storedSpokenLanguageCodes = DictationLanguageCatalog::normalizeCodes(codes);
    const QStringList shown = DictationLanguageCatalog::options(m_storedSpokenLanguageCodes);
    if (shown != m_spokenLanguageCodes) {
        m_spokenLanguageCodes = shown;
        Q_EMIT spokenLanguageCodesChanged();
    }
    const bool autoDetect = m_hasLoadedSpokenLanguages && m_storedSpokenLanguageCodes.isEmpty();
    if (autoDetect != m_isSpokenLanguageAutoDetect) {
        m_isSpokenLanguageAutoDetect = autoDetect;
        Q_EMIT isSpokenLanguageAutoDetectChanged();
    }
}

bool SettingsViewModel::hasInFlightWrites(const std::optional<QString>& userId) const
{
    return m_inFlightSpokenLanguageWrites.contains(userId);
}

void SettingsViewModel::addInFlightWrite(const std::optional<QString>& userId)
{
    ++m_inFlightSpokenLanguageWrites[userId];
}

qint64 SettingsViewModel::finishInFlightWrite(const std::optional<QString>& userId)
{
    const auto found = m_inFlightSpokenLanguageWrites.find(userId);
    const qint64 remaining = (found == m_inFlightSpokenLanguageWrites.end() ? 1 : found->second) - 1;
    if (remaining < 1) {
        if (found != m_inFlightSpokenLanguageWrites.end())
            m_inFlightSpokenLanguageWrites.erase(found);
        return 0;
    }
    found->second = remaining;
    return remaining;
}

void SettingsViewModel::observeSpokenLanguages()
{
    if (!m_services.currentUserObserver)
        return;
    const auto observer = m_services.currentUserObserver;
    std::weak_ptr<Setting<std::vector<QString>>> weakSetting =
        observer->preferencesInteractor()->dictation()->selectedLanguageCodes;
    QPointer<SettingsViewModel> weak(this);

    m_spokenLanguagesAuthTask = fdn::spawn(fdn::mainExecutor(),
                                           [weak, observer](std::stop_token token) -> QCoro::Task<void> {
                                               if (!weak)
                                                   co_return;
                                               co_await weak->loadSpokenLanguages(token);
                                               auto users = observer->currentUserStream();
                                               while (auto user = co_await users.next(token)) {
                                                   if (token.stop_requested() || !weak)
                                                       co_return;
                                                   co_await weak->loadSpokenLanguages(token);
                                               }
                                           });

    m_spokenLanguagesTask = fdn::spawn(
        fdn::mainExecutor(), [weak, weakSetting](std::stop_token token) -> QCoro::Task<void> {
            fdn::AsyncStream<std::vector<QString>> values;
            {
                auto setting = weakSetting.lock();
                if (!setting)
                    co_return;
                values = setting->stream();
            }
            auto apply = [](SettingsViewModel& self, const std::vector<QString>& stored) {
                const auto owner = self.m_spokenLanguagesOwnerUserId;
                if (self.m_hasLoadedSpokenLanguages && owner == self.currentUserId() && !self.hasInFlightWrites(owner))
                    self.applySpokenLanguageCodes(toList(stored));
            };
            co_await fdn::forEachWhileAlive(weak, std::move(values), token, apply);
        });
}

QCoro::Task<void> SettingsViewModel::loadSpokenLanguages(std::stop_token token)
{
    QPointer<SettingsViewModel> weak(this);
    const auto observer = m_services.currentUserObserver;
    const std::optional<QString> user = currentUserId();
    m_hasLoadedSpokenLanguages = false;
    m_spokenLanguagesOwnerUserId.reset();
    applySpokenLanguageCodes({});
    const bool ready = co_await observer->waitForUserSettings(user, token);
    if (!ready || token.stop_requested() || !weak || weak->currentUserId() != user)
        co_return;
    const auto setting = observer->preferencesInteractor()->dictation()->selectedLanguageCodes;
    const std::vector<QString> stored = co_await setting->currentValue();
    if (token.stop_requested() || !weak || weak->currentUserId() != user)
        co_return;
    weak->m_spokenLanguagesOwnerUserId = user;
    weak->m_hasLoadedSpokenLanguages = true;
    if (!weak->hasInFlightWrites(user))
        weak->applySpokenLanguageCodes(toList(stored));
}

void SettingsViewModel::toggleSpokenLanguage(const QString& code)
{
    if (!m_hasLoadedSpokenLanguages || m_spokenLanguagesOwnerUserId != currentUserId())
        return;
    QStringList codes = m_storedSpokenLanguageCodes;
    if (codes.contains(code))
        codes.removeAll(code);
    else
        codes.append(code);
    persistSpokenLanguageCodes(codes);
}

void SettingsViewModel::selectSpokenLanguageAutoDetect()
{
    if (!m_hasLoadedSpokenLanguages || m_spokenLanguagesOwnerUserId != currentUserId())
        return;
    if (m_storedSpokenLanguageCodes.isEmpty())
        return;
    persistSpokenLanguageCodes({});
}

void SettingsViewModel::persistSpokenLanguageCodes(const QStringList& codes)
{
    const auto previousCount = m_spokenLanguageCodes.size();
    const QStringList previousStored = m_storedSpokenLanguageCodes;
    applySpokenLanguageCodes(codes);
    const fdn::AnyTask previousWrite = m_spokenLanguagesPersistTask;
    const std::optional<QString> user = currentUserId();
    if (m_spokenLanguagesOwnerUserId != user) {
        applySpokenLanguageCodes(previousStored);
        return;
    }
    addInFlightWrite(user);

    QPointer<SettingsViewModel> weak(this);
    const auto observer = m_services.currentUserObserver;
    m_spokenLanguagesPersistTask = fdn::spawn(
        fdn::mainExecutor(),
        [weak, previousWrite, observer, codes = toVector(codes), user](std::stop_token token) -> QCoro::Task<void> {
            if (previousWrite.isValid())
                co_await previousWrite.finished();
            if (!weak)
                co_return;
            if (!token.stop_requested())
                co_await observer->mutateUserPreferences(codes, user, token);
            if (!weak)
                co_return;
            const qint64 remaining = weak->finishInFlightWrite(user);
            if (weak->m_spokenLanguagesOwnerUserId != user || weak->currentUserId() != user || remaining > 0)
                co_return;
            const auto setting = observer->preferencesInteractor()->dictation()->selectedLanguageCodes;
            const std::vector<QString> stored = co_await setting->currentValue();
            if (!weak || weak->m_spokenLanguagesOwnerUserId != user || weak->currentUserId() != user
                || weak->hasInFlightWrites(user))
                co_return;
            weak->applySpokenLanguageCodes(toList(stored));
        });

    sendSettingsChanged(QStringLiteral("spoken_languages"), QString::number(previousCount),
                        QString::number(m_spokenLanguageCodes.size()));
}

// Account.

fdn::TaskHandle<void> SettingsViewModel::sendPasswordResetLink()
{
    QPointer<SettingsViewModel> weak(this);
    return fdn::spawn(fdn::mainExecutor(), [weak]() -> QCoro::Task<void> {
        if (!weak)
            co_return;
        const auto account = weak->m_services.userAccount;
        const auto sentry = weak->m_services.sentryService;
        const std::optional<QString> email = account ? account->email() : std::nullopt;
        weak->logAuth(QStringLiteral("auth.password_reset.requested"),
                      {{QStringLiteral("has_email"), boolText(email.has_value())}});
        if (weak->m_services.analyticsService) {
            weak->m_services.analyticsService->logRawEvent(
                eventName(QStringLiteral("password_reset_requested")),
                {{QStringLiteral("email_hash"), email ? accountEmailHash(*email) : QStringLiteral("undefined")}});
        }
        const std::optional<QString> again = account ? account->email() : std::nullopt;
        if (!again) {
            if (sentry) {
                sentry->captureMessage(QStringLiteral("Password reset attempted with nil email"),
                                       {{QStringLiteral("auth_stage"), QStringLiteral("password_reset")},
                                        {QStringLiteral("auth_failure_reason"), QStringLiteral("nil_email")}},
                                       {});
            }
            co_return;
        }
        weak->logAuth(QStringLiteral("auth.password_reset.network_call_started"));
        auto sendPasswordResetCall = [&] { return account->sendPasswordReset(*again); };
        std::exception_ptr failure = co_await fdn::attempt(sendPasswordResetCall);
        if (failure) {
            if (!sentry)
                co_return;
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& error) {
                const auto bridged = bridgeError(error);
                sentry->captureError(error, QStringLiteral("Password reset failed"),
                                     {{QStringLiteral("auth_stage"), QStringLiteral("password_reset")},
                                      {QStringLiteral("auth_error_type"), errorTypeName(error)}},
                                     {{QStringLiteral("domain"), bridged.domain},
                                      {QStringLiteral("code"), QString::number(bridged.code)}});
            } catch (...) {
            }
            co_return;
        }
        if (!weak)
            co_return;
        weak->logAuth(QStringLiteral("auth.password_reset.network_call_succeeded"));
        weak->setResetLinkSent(true);
        weak->m_resetLinkTask.cancel();
        QPointer<SettingsViewModel> timerOwner = weak;
        fdn::Clock* clock = &weak->m_clock;
        weak->m_resetLinkTask = fdn::spawn(fdn::mainExecutor(),
                                           [timerOwner, clock](std::stop_token token) -> QCoro::Task<void> {
                                               try {
                                                   co_await clock->sleepContinuous(std::chrono::seconds(5), token);
                                               } catch (const fdn::CancellationError&) {
                                                   co_return;
                                               }
                                               if (token.stop_requested() || !timerOwner)
                                                   co_return;
                                               timerOwner->setResetLinkSent(false);
                                           });
    });
}

void SettingsViewModel::setResetLinkSent(bool value)
{
    if (m_resetLinkSent == value)
        return;
    m_resetLinkSent = value;
    Q_EMIT resetLinkSentChanged();
}

void SettingsViewModel::clearResetLinkState()
{
    m_resetLinkTask.cancel();
    m_resetLinkTask = {};
    setResetLinkSent(false);
}

void SettingsViewModel::logOut()
{
    logAuth(QStringLiteral("auth.logout.requested"));
    if (m_services.analyticsService)
        m_services.analyticsService->logRawEvent(eventName(QStringLiteral("logout_completed")), {});
    logAuth(QStringLiteral("auth.logout.signing_out_now"));
    if (m_services.userAccount)
        m_services.userAccount->signOut();
}

void SettingsViewModel::requestAccountDeletion()
{
    logAuth(QStringLiteral("auth.account_deletion.requested"));
    if (m_services.analyticsService)
        m_services.analyticsService->logRawEvent(eventName(QStringLiteral("account_deletion_requested")), {});
}

QString SettingsViewModel::displayName() const
{
    const auto name = m_services.userAccount ? m_services.userAccount->displayName() : std::nullopt;
    return name.value_or(QString());
}

bool SettingsViewModel::hasDisplayName() const
{
    return m_services.userAccount && m_services.userAccount->displayName().has_value();
}

QString SettingsViewModel::email() const
{
    const auto address = m_services.userAccount ? m_services.userAccount->email() : std::nullopt;
    return address.value_or(QString());
}

QString SettingsViewModel::photoURL() const
{
    const auto url = m_services.userAccount ? m_services.userAccount->photoURL() : std::nullopt;
    return url ? url->toString() : QString();
}

// Menu-bar display.

MenuBarDisplayOption SettingsViewModel::selectedMenuBarDisplayOption() const
{
    const auto& p = m_services.playbackPreferences;
    if (!p)
        return MenuBarDisplayOption::plain;
    return menuBarDisplayOption(p->showPlayPauseInMenuBar(), p->showSpeedInMenuBar(), p->showSpeedAsWPM());
}

void SettingsViewModel::selectMenuBarDisplayOption(MenuBarDisplayOption option)
{
    const auto& p = m_services.playbackPreferences;
    if (!p)
        return;
    const MenuBarDisplayOption previous = selectedMenuBarDisplayOption();
    p->updateShowPlayPauseInMenuBar(option != MenuBarDisplayOption::plain);
    const bool withSpeed = option == MenuBarDisplayOption::withSpeed || option == MenuBarDisplayOption::withWPM;
    p->updateShowSpeedInMenuBar(withSpeed);
    if (withSpeed)
        p->updateShowSpeedAsWPM(option == MenuBarDisplayOption::withWPM);
    if (previous == option)
        return;
    sendSettingsChanged(QStringLiteral("display_in_menubar"), analyticsName(previous), analyticsName(option));
}

void SettingsViewModel::selectMenuBarDisplayOptionValue(int raw)
{
    if (const auto option = menuBarDisplayOptionFromRawValue(raw))
        selectMenuBarDisplayOption(*option);
}

bool SettingsViewModel::menuBarIntegrationEnabled() const
{
    return m_services.playbackPreferences && m_services.playbackPreferences->menuBarIntegrationEnabled();
}

void SettingsViewModel::setMenuBarIntegrationEnabled(bool enabled)
{
    const auto& p = m_services.playbackPreferences;
    if (!p)
        return;
    const bool old = p->menuBarIntegrationEnabled();
    p->updateMenuBarIntegrationEnabled(enabled);
    if (old == enabled)
        return;
    sendSettingsChanged(QStringLiteral("menu_bar_integration"), boolText(old), boolText(enabled));
}

MenuBarDisplayPreviewConfiguration SettingsViewModel::menuBarPreview(MenuBarDisplayOption option) const
{
    return settings_pages::menuBarPreview(option, m_menuBarPreviewAudioState, m_menuBarPreviewSpeedRate,
                                          m_menuBarPreviewIsAccessGranted, m_services.speedText);
}

QVariantList SettingsViewModel::menuBarPreviews() const
{
    QVariantList previews;
    for (const MenuBarDisplayOption option : allMenuBarDisplayOptions())
        previews.append(menuBarPreview(option).toVariantMap());
    return previews;
}

void SettingsViewModel::setPreviewAudioState(PreviewPlaybackState state)
{
    if (m_menuBarPreviewAudioState == state)
        return;
    m_menuBarPreviewAudioState = state;
    Q_EMIT menuBarPreviewsChanged();
}

void SettingsViewModel::setPreviewSpeedRate(float rate)
{
    if (m_menuBarPreviewSpeedRate == rate)
        return;
    m_menuBarPreviewSpeedRate = rate;
    Q_EMIT menuBarPreviewsChanged();
}

void SettingsViewModel::setPreviewAccessGranted(bool granted)
{
    if (m_menuBarPreviewIsAccessGranted == granted)
        return;
    m_menuBarPreviewIsAccessGranted = granted;
    Q_EMIT menuBarPreviewsChanged();
}

void SettingsViewModel::observeMenuBarPreviewSources()
{
    QPointer<SettingsViewModel> weak(this);
    if (const auto& audio = m_services.audioService) {
        auto showState = [](SettingsViewModel& self, const auto& state) {
            self.setPreviewAudioState(previewState(state));
        };
        m_previewTasks.push_back(fdn::followWhileAlive(fdn::mainExecutor(), weak, audio->statePublisher(), showState));
        auto showRate = [](SettingsViewModel& self, const auto& rate) { self.setPreviewSpeedRate(rate); };
        m_previewTasks.push_back(fdn::followWhileAlive(fdn::mainExecutor(), weak, audio->speedPublisher(), showRate));
    }
    if (const auto& preferences = m_services.playbackPreferences) {
        std::weak_ptr<PlaybackPreferences> weakPreferences = preferences;
        m_preferencesChangeToken = preferences->notificationCenter().addObserver(
            PlaybackPreferences::didChangeNotification, preferences.get(), fdn::mainExecutor(),
            [weak, weakPreferences](const fdn::Notification&) {
            const auto strong = weakPreferences.lock();
            if (weak && strong)
                weak->setPreviewSpeedRate(strong->speedRate());
            });
    }
    m_menuBarPreviewAccessibilityTask.cancel();
    if (const auto& monitor = m_services.accessibilityMonitor) {
        m_menuBarPreviewAccessibilityTask = fdn::followWhileAlive(fdn::mainExecutor(), weak, monitor->trustUpdates(),
                                                                  [](SettingsViewModel& self, bool granted) {
            self.setPreviewAccessGranted(granted);
        });
    }
}

// Updates.

AutoUpdateStatus SettingsViewModel::updateStatus() const
{
    return m_services.autoUpdateService ? m_services.autoUpdateService->updateStatus() : AutoUpdateStatus{};
}

QString SettingsViewModel::updateStatusText() const
{
    return settingsText(updateStatus()).value_or(QString());
}

bool SettingsViewModel::isUpdateBusy() const
{
    return !updateActionKind(updateStatus().status).has_value();
}

QString SettingsViewModel::updateActionTitle() const
{
    return actionTitle(updateActionKind(updateStatus().status).value_or(0));
}

void SettingsViewModel::runUpdateAction()
{
    if (m_services.autoUpdateService)
        settings_pages::runUpdateAction(*m_services.autoUpdateService);
}

} // namespace vorela::settings_pages
