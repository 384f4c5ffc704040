#pragma once
// The one object through which the application drives the update framework: it starts the
// updater with the application's user driver and delegate, holds the observable status that the
// tray, the settings page, Home and the update-required modal show, and offers a check, the
// install of an offered update in the background and the install of a staged one with a
// relaunch. Background sessions show nothing: their offer waits in the reply gate until the user
// picks the update on one of the application's surfaces. Main thread only.

#include "Updates/update_state.h"

#include "Platform/Updates/updater.h"
#include "Telemetry/telemetry_event.h"

#include "Foundation/log.h"
#include "Foundation/user_defaults.h"

#include <QObject>

#include <functional>
#include <memory>

namespace vorela {
class AnalyticsService;
class AppObservability;
} // namespace vorela

namespace vorela::updates {

// The framework's operations the service uses.
class UpdaterControl
{
public:
    virtual ~UpdaterControl() = default;
    virtual std::optional<Platform::Updates::UpdateError> start() = 0;
    virtual void setAutomaticChecks(bool on) = 0;
    virtual void setAutomaticDownloads(bool on) = 0;
    virtual bool sessionInProgress() const = 0;
    virtual bool canCheckForUpdates() const = 0;
    virtual void checkForUpdates() = 0;
    virtual void checkForUpdatesInBackground() = 0;
    virtual void installStagedUpdateOnQuit() = 0;
};

// The parked install answer of an update offered in a background session; at most one.
class OfferedUpdateReplyGate
{
public:
    std::function<void()> install;
};

class StagedUpdateBuildStore
{
public:
    virtual ~StagedUpdateBuildStore() = default;
    virtual std::optional<QString> lastReportedStagedBuild() const = 0;
    virtual void setLastReportedStagedBuild(const std::optional<QString>& build) = 0;
};

class UserDefaultsStagedUpdateBuildStore final : public StagedUpdateBuildStore
{
public:
    static const QString key; // "settings.update.lastReportedStagedBuild"
    explicit UserDefaultsStagedUpdateBuildStore(fdn::UserDefaults& defaults) : m_defaults(defaults) {}
    std::optional<QString> lastReportedStagedBuild() const override { return m_defaults.string(key); }
    void setLastReportedStagedBuild(const std::optional<QString>& build) override
    {
        if (build)
            m_defaults.set(key, *build);
        else
            m_defaults.remove(key);
    }

private:
    fdn::UserDefaults& m_defaults;
};

// The prompts of the standard driver (a window of the application's own).
class UpdatePrompter
{
public:
    virtual ~UpdatePrompter() = default;
    virtual void askToInstall(const Platform::Updates::UpdateItem& item,
                              std::function<void(Platform::Updates::UpdateChoice)> reply) = 0;
    virtual void askToRelaunch(std::function<void(Platform::Updates::UpdateChoice)> reply) = 0;
    virtual void tell(const QString& text, std::function<void()> done) = 0;
};

// Shows every step of a session the user started in the prompter's windows.
class StandardUserDriver : public Platform::Updates::UserDriver
{
public:
    StandardUserDriver(std::shared_ptr<UpdatePrompter> prompter,
                       Platform::Updates::StandardUserDriverDelegate* delegate);

    void showUpdateFound(const Platform::Updates::UpdateItem& item, Platform::Updates::UpdateSessionState state,
                         std::function<void(Platform::Updates::UpdateChoice)> reply) override;
    void showReadyToInstallAndRelaunch(std::function<void(Platform::Updates::UpdateChoice)> reply) override;
    void showUpdaterError(const Platform::Updates::UpdateError& error, std::function<void()> acknowledgement) override;
    void showUpdateInstalledAndRelaunched(bool relaunched, std::function<void()> acknowledgement) override;
    void dismissUpdateInstallation() override;

protected:
    std::shared_ptr<UpdatePrompter> m_prompter;
    Platform::Updates::StandardUserDriverDelegate* m_delegate;
};

class BannerUserDriver final : public StandardUserDriver, public std::enable_shared_from_this<BannerUserDriver>
{
public:
    BannerUserDriver(std::shared_ptr<OfferedUpdateReplyGate> gate, std::shared_ptr<UpdatePrompter> prompter,
                     Platform::Updates::StandardUserDriverDelegate* delegate);

    void showUpdateFound(const Platform::Updates::UpdateItem& item, Platform::Updates::UpdateSessionState state,
                         std::function<void(Platform::Updates::UpdateChoice)> reply) override;
    void showDownloadInitiated(std::function<void()> cancel) override;
    void showReadyToInstallAndRelaunch(std::function<void(Platform::Updates::UpdateChoice)> reply) override;
    void showUpdaterError(const Platform::Updates::UpdateError& error, std::function<void()> acknowledgement) override;
    void showUpdateInstalledAndRelaunched(bool relaunched, std::function<void()> acknowledgement) override;
    void dismissUpdateInstallation() override;

    bool userInitiatedSession() const { return m_userInitiated; }
    bool didAnswerInstall() const { return m_didAnswerInstall; }

private:
    std::shared_ptr<OfferedUpdateReplyGate> m_gate;
    bool m_userInitiated = false;
    bool m_didAnswerInstall = false;
};

// The framework's callbacks turned into statuses, telemetry, analytics and log lines.
class UpdaterDelegateHandler final : public Platform::Updates::UpdaterDelegate,
                                     public Platform::Updates::StandardUserDriverDelegate
{
public:
    // The feed option of the command line and its environment variable.
    static const QString feedURLOption; // "--update-feed-url"
    static const char feedURLVariable[]; // "VORELA_UPDATE_FEED_URL"

    UpdaterDelegateHandler(std::function<void(AutoUpdateStatus)> onStatusChange,
                           std::shared_ptr<AppObservability> observability, std::shared_ptr<AnalyticsService> analytics,
                           std::shared_ptr<StagedUpdateBuildStore> stagedBuildStore,
                           std::shared_ptr<OfferedUpdateReplyGate> replyGate, QStringList arguments);

    void triggerImmediateInstallation();
    bool manualCheckInFlight = false;
    bool hasPendingInstall() const { return m_pendingInstall.has_value(); }

    std::optional<QString> feedURLString() override;
    bool willInstallUpdateOnQuit(const Platform::Updates::UpdateItem& item, std::function<void()> installNow) override;
    bool shouldPromptForPermissionToCheck() override;
    void didFindValidUpdate(const Platform::Updates::UpdateItem& item) override;
    void didNotFindUpdate() override;
    void userDidSkipThisVersion(const Platform::Updates::UpdateItem& item) override;
    void didFinishUpdateCycle(const std::optional<Platform::Updates::UpdateError>& error) override;
    void didAbortWithError(const Platform::Updates::UpdateError& error) override;
    void willDownloadUpdate(const Platform::Updates::UpdateItem& item) override;
    void failedToDownloadUpdate(const Platform::Updates::UpdateItem& item,
                                const Platform::Updates::UpdateError& error) override;
    void didDownloadUpdate(const Platform::Updates::UpdateItem& item) override;
    void willExtractUpdate(const Platform::Updates::UpdateItem& item) override;
    void didExtractUpdate(const Platform::Updates::UpdateItem& item) override;
    void willInstallUpdate(const Platform::Updates::UpdateItem& item) override;
    void willRelaunchApplication() override;
    void didFinishLoadingFeed() override;
    void willNotScheduleUpdateCheck() override;
    void willScheduleUpdateCheckAfterDelay(double seconds) override;
    void standardUserDriverWillHandleShowingUpdate(bool handleShowingUpdate) override;
    void standardUserDriverWillFinishUpdateSession() override;

private:
    void emitEvent(const QString& name, const std::optional<AutoUpdateInfo>& info, TelemetryAttributes attributes,
                   TelemetrySeverity severity = TelemetrySeverity::info,
                   TelemetryCardinality cardinality = TelemetryCardinality::medium,
                   TelemetryFeatureArea area = TelemetryFeatureArea::app);
    void emitError(const QString& name, const QString& stage, const Platform::Updates::UpdateError& error,
                   const std::optional<AutoUpdateInfo>& info);
    void trackCheckResult(bool available, const QString& latest, const QString& error);
    void resetCycleState();
    void setStatus(AutoUpdateStatus status) { m_onStatusChange(std::move(status)); }

    fdn::Logger m_logger{QStringLiteral("com.vorela.ai-assistant.AutoUpdateService")};
    std::function<void(AutoUpdateStatus)> m_onStatusChange;
    std::shared_ptr<AppObservability> m_observability;
    std::shared_ptr<AnalyticsService> m_analytics;
    std::shared_ptr<StagedUpdateBuildStore> m_stagedBuildStore;
    std::shared_ptr<OfferedUpdateReplyGate> m_replyGate;
    QStringList m_arguments;
    std::optional<PendingInstallBlock> m_pendingInstall;
    std::optional<AutoUpdateInfo> m_stagedUpdateInfo;
    std::optional<AutoUpdateInfo> m_offeredUpdateInfo;
    bool m_downloadFailureReported = false;
    bool m_downloadInProgress = false;
    bool m_standardDriverPresentingUpdate = false;
};

class AutoUpdateService final : public QObject
{
    Q_OBJECT

public:
    struct Dependencies
    {
        std::function<std::shared_ptr<AppObservability>()> observability;
        std::shared_ptr<AnalyticsService> analytics;
        std::shared_ptr<StagedUpdateBuildStore> stagedBuildStore;
        std::shared_ptr<UpdatePrompter> prompter;
        QStringList arguments;
        // Makes the framework's updater over this driver and delegate.
        std::function<std::unique_ptr<UpdaterControl>(std::shared_ptr<Platform::Updates::UserDriver>,
                                                      UpdaterDelegateHandler*)>
            makeUpdater;
    };
    explicit AutoUpdateService(Dependencies dependencies);
    ~AutoUpdateService() override;

    const AutoUpdateStatus& updateStatus() const { return m_status; }
    // An equal status is stored without a change signal.
    void setUpdateStatus(AutoUpdateStatus status);

    void start();
    void checkForUpdates();
    void startUpdateInBackground();
    void triggerImmediateInstallation();
    // A staged update becomes the current build as the application quits.
    void installOnQuit();

    bool hasUpdater() const { return m_updater != nullptr; }
    bool hasDelegateHandler() const { return m_delegateHandler != nullptr; }
    UpdaterDelegateHandler* delegateHandler() const { return m_delegateHandler.get(); }
    const std::shared_ptr<OfferedUpdateReplyGate>& replyGate() const { return m_replyGate; }

Q_SIGNALS:
    void updateStatusChanged();

private:
    void startBackgroundCheck(const QString& source);
    // Why the updater is not running: once on the screen for a check the user asked for.
    QString whyNoUpdater() const;
    void emitEvent(const QString& name, TelemetrySeverity severity, TelemetryAttributes attributes);

    fdn::Logger m_logger{QStringLiteral("com.vorela.ai-assistant.AutoUpdateService")};
    Dependencies m_deps;
    AutoUpdateStatus m_status;
    std::unique_ptr<UpdaterControl> m_updater;
    // The last start's refusal, kept for the user's checks; each new reason is logged once.
    std::optional<Platform::Updates::UpdateError> m_startError;
    std::shared_ptr<OfferedUpdateReplyGate> m_replyGate = std::make_shared<OfferedUpdateReplyGate>();
    std::unique_ptr<UpdaterDelegateHandler> m_delegateHandler;
    std::shared_ptr<AppObservability> m_observability;
};

// The framework's updater behind UpdaterControl.
std::unique_ptr<UpdaterControl> makeFrameworkUpdater(Platform::Updates::UpdaterConfiguration configuration,
                                                     std::shared_ptr<Platform::Updates::UserDriver> driver,
                                                     Platform::Updates::UpdaterDelegate* delegate);

} // namespace vorela::updates
