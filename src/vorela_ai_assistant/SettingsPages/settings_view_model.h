#pragma once
// The one model behind the settings page, its menu-bar display picker, the account page and the
// spoken-languages row. Main thread only; every task it starts runs there and holds it weakly.

#include "SettingsPages/auto_update_status.h"
#include "SettingsPages/menu_bar_display_option.h"

#include "Foundation/clock.h"
#include "Foundation/notification_center.h"
#include "Foundation/task.h"
#include "Foundation/user_defaults.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <map>
#include <memory>
#include <optional>

namespace AppUI {
class UserAccountProviding;
}
namespace AccessibilityKit {
class AccessibilityTrust;
}
namespace Platform {
class LoginItemService;
}

namespace vorela {
class AnalyticsService;
class AppObservability;
class SentryServicing;
class CurrentUserObservingService;
class LaunchAtLoginService;
class PlaybackPreferences;
namespace playback {
class AudioServiceProtocol;
}
} // namespace vorela

namespace vorela::settings_pages {

struct SettingsViewModelServices
{
    std::shared_ptr<AppUI::UserAccountProviding> userAccount;
    std::shared_ptr<AutoUpdateServicing> autoUpdateService;
    std::shared_ptr<PlaybackPreferences> playbackPreferences;
    std::shared_ptr<LaunchAtLoginService> launchAtLoginService;
    // Whose status tells whether opening at login is on.
    std::shared_ptr<Platform::LoginItemService> loginItem;
    std::shared_ptr<AnalyticsService> analyticsService;
    std::shared_ptr<AppObservability> appObservability;
    std::shared_ptr<SentryServicing> sentryService;
    std::shared_ptr<playback::AudioServiceProtocol> audioService;
    std::shared_ptr<AccessibilityKit::AccessibilityTrust> accessibilityMonitor;
    std::shared_ptr<CurrentUserObservingService> currentUserObserver;
    fdn::UserDefaults* standardDefaults = nullptr; // required: the application's own settings store
    SpeedTextFunction speedText;
    std::optional<QString> shortVersion; // the bundle's when unset
    std::optional<QString> buildNumber;
    fdn::Clock* clock = nullptr; // the default clock when null
};

class SettingsViewModel final : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the main shell")

    Q_PROPERTY(bool launchAtStartup READ launchAtStartup WRITE setLaunchAtStartup NOTIFY launchAtStartupChanged)
    Q_PROPERTY(bool shareUsageStatistics READ shareUsageStatistics WRITE setShareUsageStatistics NOTIFY
                   shareUsageStatisticsChanged)
    Q_PROPERTY(
        bool privacyModeEnabled READ privacyModeEnabled WRITE setPrivacyModeEnabled NOTIFY privacyModeEnabledChanged)
    Q_PROPERTY(QStringList spokenLanguageCodes READ spokenLanguageCodes NOTIFY spokenLanguageCodesChanged)
    Q_PROPERTY(bool isSpokenLanguageAutoDetect READ isSpokenLanguageAutoDetect NOTIFY isSpokenLanguageAutoDetectChanged)
    Q_PROPERTY(bool resetLinkSent READ resetLinkSent NOTIFY resetLinkSentChanged)
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
    Q_PROPERTY(bool menuBarIntegrationEnabled READ menuBarIntegrationEnabled WRITE setMenuBarIntegrationEnabled NOTIFY
                   menuBarIntegrationEnabledChanged)
    Q_PROPERTY(int selectedMenuBarDisplayOption READ selectedMenuBarDisplayOptionValue NOTIFY
                   selectedMenuBarDisplayOptionChanged)
    // One preview map per option, in option order; follows the three live inputs.
    Q_PROPERTY(QVariantList menuBarPreviews READ menuBarPreviews NOTIFY menuBarPreviewsChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY accountChanged)
    Q_PROPERTY(bool hasDisplayName READ hasDisplayName NOTIFY accountChanged)
    Q_PROPERTY(QString email READ email NOTIFY accountChanged)
    Q_PROPERTY(QString photoURL READ photoURL NOTIFY accountChanged)
    Q_PROPERTY(QString updateStatusText READ updateStatusText NOTIFY updateStatusChanged)
    Q_PROPERTY(int updateStatus READ updateStatusValue NOTIFY updateStatusChanged)
    Q_PROPERTY(bool isUpdateBusy READ isUpdateBusy NOTIFY updateStatusChanged)
    Q_PROPERTY(QString updateActionTitle READ updateActionTitle NOTIFY updateStatusChanged)

public:
    explicit SettingsViewModel(SettingsViewModelServices services, QObject* parent = nullptr);
    ~SettingsViewModel() override;

    bool launchAtStartup() const { return m_launchAtStartup; }
    // Registers or unregisters every time, also for an unchanged value.
    void setLaunchAtStartup(bool value);
    bool shareUsageStatistics() const { return m_shareUsageStatistics; }
    void setShareUsageStatistics(bool value);
    bool privacyModeEnabled() const { return m_privacyModeEnabled; }
    void setPrivacyModeEnabled(bool value);

    QStringList spokenLanguageCodes() const { return m_spokenLanguageCodes; }
    bool isSpokenLanguageAutoDetect() const { return m_isSpokenLanguageAutoDetect; }
    bool resetLinkSent() const { return m_resetLinkSent; }
    QString appVersion() const { return m_appVersion; }

    const std::shared_ptr<AppUI::UserAccountProviding>& userAccount() const { return m_services.userAccount; }
    const std::shared_ptr<AutoUpdateServicing>& autoUpdateService() const { return m_services.autoUpdateService; }
    const std::shared_ptr<PlaybackPreferences>& playbackPreferences() const { return m_services.playbackPreferences; }

    // The task of the request, for callers that wait; the page forgets it.
    fdn::TaskHandle<void> sendPasswordResetLink();
    Q_INVOKABLE void requestPasswordResetLink() { sendPasswordResetLink(); }
    Q_INVOKABLE void clearResetLinkState();
    Q_INVOKABLE void logOut();
    Q_INVOKABLE void requestAccountDeletion();
    Q_INVOKABLE void toggleSpokenLanguage(const QString& code);
    Q_INVOKABLE void selectSpokenLanguageAutoDetect();

    MenuBarDisplayPreviewConfiguration menuBarPreview(MenuBarDisplayOption option) const;
    MenuBarDisplayOption selectedMenuBarDisplayOption() const;
    void selectMenuBarDisplayOption(MenuBarDisplayOption option);
    Q_INVOKABLE void selectMenuBarDisplayOptionValue(int raw);
    bool menuBarIntegrationEnabled() const;
    Q_INVOKABLE void setMenuBarIntegrationEnabled(bool enabled);
    int selectedMenuBarDisplayOptionValue() const { return optionRawValue(selectedMenuBarDisplayOption()); }
    QVariantList menuBarPreviews() const;

    float menuBarPreviewSpeedRate() const { return m_menuBarPreviewSpeedRate; }
    PreviewPlaybackState menuBarPreviewAudioState() const { return m_menuBarPreviewAudioState; }
    bool menuBarPreviewIsAccessGranted() const { return m_menuBarPreviewIsAccessGranted; }

    QString displayName() const;
    bool hasDisplayName() const;
    QString email() const;
    QString photoURL() const;

    AutoUpdateStatus updateStatus() const;
    int updateStatusValue() const { return static_cast<int>(updateStatus().status); }
    QString updateStatusText() const;
    bool isUpdateBusy() const;
    QString updateActionTitle() const;
    Q_INVOKABLE void runUpdateAction();

    // SHA-256 of the UTF-8 bytes, 64 lower-case hexadecimal digits.
    static QString accountEmailHash(const QString& email);
    // "2.4 (812)"; a missing part reads "?".
    static QString versionText(const std::optional<QString>& shortVersion, const std::optional<QString>& build);

Q_SIGNALS:
    void launchAtStartupChanged();
    void shareUsageStatisticsChanged();
    void privacyModeEnabledChanged();
    void spokenLanguageCodesChanged();
    void isSpokenLanguageAutoDetectChanged();
    void resetLinkSentChanged();
    void menuBarIntegrationEnabledChanged();
    void selectedMenuBarDisplayOptionChanged();
    void menuBarPreviewsChanged();
    void accountChanged();
    void updateStatusChanged();

private:
    void sendSettingsChanged(const QString& name, const QString& previous, const QString& current);
    void logAuth(const QString& message, const std::map<QString, QString>& attributes = {});
    void setResetLinkSent(bool value);

    void observeMenuBarPreviewSources();
    void observePrivacyMode();
    void persistPrivacyMode(bool value);
    void observeSpokenLanguages();
    QCoro::Task<void> loadSpokenLanguages(std::stop_token token);
    void applySpokenLanguageCodes(const QStringList& codes);
    void persistSpokenLanguageCodes(const QStringList& codes);
    std::optional<QString> currentUserId() const;
    void addInFlightWrite(const std::optional<QString>& userId);
    // The count left after the decrease.
    qint64 finishInFlightWrite(const std::optional<QString>& userId);
    bool hasInFlightWrites(const std::optional<QString>& userId) const;
    void setPreviewAudioState(PreviewPlaybackState state);
    void setPreviewSpeedRate(float rate);
    void setPreviewAccessGranted(bool granted);

    SettingsViewModelServices m_services;
    fdn::UserDefaults& m_defaults;
    fdn::Clock& m_clock;

    std::vector<fdn::AnyTask> m_previewTasks;
    fdn::NotificationToken m_preferencesChangeToken;
    fdn::AnyTask m_menuBarPreviewAccessibilityTask;
    fdn::AnyTask m_resetLinkTask;
    bool m_launchAtStartup = false;
    bool m_shareUsageStatistics = false;
    bool m_privacyModeEnabled = false;
    bool m_isSyncingPrivacyMode = false;
    fdn::AnyTask m_privacyModeTask;
    QStringList m_storedSpokenLanguageCodes;
    QStringList m_spokenLanguageCodes;
    bool m_isSpokenLanguageAutoDetect = false;
    bool m_hasLoadedSpokenLanguages = false;
    std::optional<QString> m_spokenLanguagesOwnerUserId;
    fdn::AnyTask m_spokenLanguagesTask;
    fdn::AnyTask m_spokenLanguagesAuthTask;
    fdn::AnyTask m_spokenLanguagesPersistTask;
    std::map<std::optional<QString>, qint64> m_inFlightSpokenLanguageWrites;
    bool m_resetLinkSent = false;
    float m_menuBarPreviewSpeedRate = 1.0f;
    PreviewPlaybackState m_menuBarPreviewAudioState = PreviewPlaybackState::idle;
    bool m_menuBarPreviewIsAccessGranted = false;
    QString m_appVersion;
    fdn::AnyTask m_accountTask;
};

} // namespace vorela::settings_pages
