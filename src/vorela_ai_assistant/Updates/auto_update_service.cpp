#include "Updates/auto_update_service.h"

#include "Analytics/analytics_service.h"
#include "Telemetry/Service/observability.h"

#include "Foundation/executor.h"

#include <QCoreApplication>

namespace vorela::updates {

using Platform::Updates::UpdateChoice;
using Platform::Updates::UpdateError;
using Platform::Updates::UpdateItem;
using Platform::Updates::UpdateSessionState;

const QString UserDefaultsStagedUpdateBuildStore::key = QStringLiteral("settings.update.lastReportedStagedBuild");
const QString UpdaterDelegateHandler::feedURLOption = QStringLiteral("--update-feed-url");
const char UpdaterDelegateHandler::feedURLVariable[] = "VORELA_UPDATE_FEED_URL";

namespace {

TelemetryAttributeKey key(const char* name)
{
    return TelemetryAttributeKey(QString::fromLatin1(name));
}

void record(const std::shared_ptr<AppObservability>& observability, const QString& name, TelemetrySeverity severity,
            TelemetryCardinality cardinality, TelemetryFeatureArea area, const TelemetryAttributes& attributes)
{
    if (!observability)
        return;
    const ObservabilityEventSpec spec{TelemetryEventName(name), severity, TelemetryRoute::cloudSignal,
                                      TelemetryPrivacyClass::operational, cardinality};
    observability->makeScope(area).emit(spec, attributes);
}

AnalyticsProperties properties(std::initializer_list<std::pair<const char*, QString>> values)
{
    AnalyticsProperties result;
    for (const auto& [name, value] : values)
        result.emplace(QString::fromLatin1(name), AnalyticsValue(value));
    return result;
}

bool isExpectedRefusal(const UpdateError& error)
{
    return error.domain == Platform::Updates::errorDomain
        && (error.code == Platform::Updates::notConfiguredError || error.code == Platform::Updates::notUserOwnedError);
}

} // namespace

// ---- Standard driver ----------------------------------------------------------------------------

StandardUserDriver::StandardUserDriver(std::shared_ptr<UpdatePrompter> prompter,
                                       Platform::Updates::StandardUserDriverDelegate* delegate)
    : m_prompter(std::move(prompter))
    , m_delegate(delegate)
{
}

void StandardUserDriver::showUpdateFound(const UpdateItem& item, UpdateSessionState,
                                         std::function<void(UpdateChoice)> reply)
{
    if (m_delegate)
        m_delegate->standardUserDriverWillHandleShowingUpdate(true);
    if (m_prompter)
        m_prompter->askToInstall(item, std::move(reply));
    else
        reply(UpdateChoice::dismiss);
}

void StandardUserDriver::showReadyToInstallAndRelaunch(std::function<void(UpdateChoice)> reply)
{
    if (m_prompter)
        m_prompter->askToRelaunch(std::move(reply));
    else
        reply(UpdateChoice::dismiss);
}

void StandardUserDriver::showUpdaterError(const UpdateError& error, std::function<void()> acknowledgement)
{
    if (m_prompter)
        m_prompter->tell(error.description, std::move(acknowledgement));
    else
        acknowledgement();
}

void StandardUserDriver::showUpdateInstalledAndRelaunched(bool, std::function<void()> acknowledgement)
{
    acknowledgement();
}

void StandardUserDriver::dismissUpdateInstallation()
{
    if (m_delegate)
        m_delegate->standardUserDriverWillFinishUpdateSession();
}

// ---- The application's driver -------------------------------------------------------------------

BannerUserDriver::BannerUserDriver(std::shared_ptr<OfferedUpdateReplyGate> gate,
                                   std::shared_ptr<UpdatePrompter> prompter,
                                   Platform::Updates::StandardUserDriverDelegate* delegate)
    : StandardUserDriver(std::move(prompter), delegate)
    , m_gate(std::move(gate))
{
}

void BannerUserDriver::showUpdateFound(const UpdateItem& item, UpdateSessionState state,
                                       std::function<void(UpdateChoice)> reply)
{
    m_userInitiated = state.userInitiated;
    m_didAnswerInstall = false;
    if (m_userInitiated) {
        StandardUserDriver::showUpdateFound(item, state, std::move(reply));
        return;
    }
    // Parked until the user picks the update on one of the application's surfaces.
    std::weak_ptr<BannerUserDriver> weak = weak_from_this();
    m_gate->install = [weak, reply = std::move(reply)] {
        if (const auto self = weak.lock())
            self->m_didAnswerInstall = true;
        reply(UpdateChoice::install);
    };
}

void BannerUserDriver::showDownloadInitiated(std::function<void()> cancel)
{
    if (m_userInitiated)
        StandardUserDriver::showDownloadInitiated(std::move(cancel));
}

void BannerUserDriver::showReadyToInstallAndRelaunch(std::function<void(UpdateChoice)> reply)
{
    std::weak_ptr<BannerUserDriver> weak = weak_from_this();
    fdn::mainExecutor().post([weak, reply = std::move(reply)]() mutable {
        const auto self = weak.lock();
        if (self && self->m_didAnswerInstall) {
            self->m_didAnswerInstall = false;
            reply(UpdateChoice::install);
            return;
        }
        if (self)
            self->StandardUserDriver::showReadyToInstallAndRelaunch(std::move(reply));
        else
            reply(UpdateChoice::install);
    });
}

void BannerUserDriver::showUpdaterError(const UpdateError& error, std::function<void()> acknowledgement)
{
    std::weak_ptr<BannerUserDriver> weak = weak_from_this();
    fdn::mainExecutor().post([weak, error, acknowledgement = std::move(acknowledgement)]() mutable {
        const auto self = weak.lock();
        if (!self || !self->m_userInitiated) {
            acknowledgement();
            return;
        }
        self->StandardUserDriver::showUpdaterError(error, std::move(acknowledgement));
    });
}

void BannerUserDriver::showUpdateInstalledAndRelaunched(bool relaunched, std::function<void()> acknowledgement)
{
    std::weak_ptr<BannerUserDriver> weak = weak_from_this();
    fdn::mainExecutor().post([weak, relaunched, acknowledgement = std::move(acknowledgement)]() mutable {
        const auto self = weak.lock();
        if (!self || !self->m_userInitiated) {
            acknowledgement();
            return;
        }
        self->StandardUserDriver::showUpdateInstalledAndRelaunched(relaunched, std::move(acknowledgement));
    });
}

void BannerUserDriver::dismissUpdateInstallation()
{
    m_userInitiated = false;
    m_didAnswerInstall = false;
    StandardUserDriver::dismissUpdateInstallation();
}

// ---- Delegate -----------------------------------------------------------------------------------

UpdaterDelegateHandler::UpdaterDelegateHandler(std::function<void(AutoUpdateStatus)> onStatusChange,
                                               std::shared_ptr<AppObservability> observability,
                                               std::shared_ptr<AnalyticsService> analytics,
                                               std::shared_ptr<StagedUpdateBuildStore> stagedBuildStore,
                                               std::shared_ptr<OfferedUpdateReplyGate> replyGate, QStringList arguments)
    : m_onStatusChange(std::move(onStatusChange))
    , m_observability(std::move(observability))
    , m_analytics(std::move(analytics))
    , m_stagedBuildStore(std::move(stagedBuildStore))
    , m_replyGate(std::move(replyGate))
    , m_arguments(std::move(arguments))
{
}

void UpdaterDelegateHandler::emitEvent(const QString& name, const std::optional<AutoUpdateInfo>& info,
                                       TelemetryAttributes attributes, TelemetrySeverity severity,
                                       TelemetryCardinality cardinality, TelemetryFeatureArea area)
{
    if (info) {
        attributes[key("app.update.version")] = info->version;
        attributes[key("app.update.build")] = info->buildNumber;
        attributes[key("app.update.mandatory")] = info->isMandatory;
    }
    record(m_observability, name, severity, cardinality, area, attributes);
}

void UpdaterDelegateHandler::emitError(const QString& name, const QString& stage, const UpdateError& error,
                                       const std::optional<AutoUpdateInfo>& info)
{
    emitEvent(name, info,
              {{key("app.update.stage"), stage},
               {key("error.type"), QStringLiteral("Platform::Updates::UpdateError")},
               {key("error.domain"), error.domain},
               {key("error.code"), qint64(error.code)}},
              TelemetrySeverity::error);
}

void UpdaterDelegateHandler::trackCheckResult(bool available, const QString& latest, const QString& error)
{
    if (!manualCheckInFlight)
        return;
    manualCheckInFlight = false;
    if (!m_analytics)
        return;
    m_analytics->logRawEvent(
        titleCasedEventName(QStringLiteral("update_check_result")),
        properties({{"current_app_version", currentAppVersion()},
                    {"latest_app_version", latest},
                    {"update_available", available ? QStringLiteral("true") : QStringLiteral("false")},
                    {"error", error}}));
}

void UpdaterDelegateHandler::triggerImmediateInstallation()
{
    if (!m_pendingInstall) {
        m_logger.warning(QStringLiteral("Install requested but no pending install block available"));
        return;
    }
    m_logger.info(QStringLiteral("Triggering immediate install and relaunch"));
    emitEvent(QStringLiteral("app.update.install.started"), std::nullopt,
              {{key("app.update.install_timing"), QStringLiteral("user_initiated_relaunch")}});
    const PendingInstallBlock block = std::move(*m_pendingInstall);
    m_pendingInstall.reset();
    block.invoke();
}

std::optional<QString> UpdaterDelegateHandler::feedURLString()
{
    for (qsizetype i = 0; i < m_arguments.size(); ++i) {
        if (m_arguments[i] != feedURLOption)
            continue;
        if (i + 1 >= m_arguments.size())
            break;
        m_logger.info(QStringLiteral("Feed URL overridden via launch argument: ") + m_arguments[i + 1]);
        return m_arguments[i + 1];
    }
    const QString variable = qEnvironmentVariable(feedURLVariable);
    if (!variable.isEmpty()) {
        m_logger.info(QStringLiteral("Feed URL overridden via environment variable: ") + variable);
        return variable;
    }
    return std::nullopt;
}

bool UpdaterDelegateHandler::willInstallUpdateOnQuit(const UpdateItem& item, std::function<void()> installNow)
{
    const AutoUpdateInfo info = AutoUpdateInfo::from(item);
    m_logger.info(QStringLiteral("Will install update on quit: ") + info.buildNumber);
    emitEvent(QStringLiteral("app.update.install.scheduled"), info,
              {{key("app.update.install_timing"), QStringLiteral("on_quit")}});
    if (m_stagedBuildStore && m_stagedBuildStore->lastReportedStagedBuild() != info.buildNumber) {
        if (m_analytics)
            m_analytics->logRawEvent(
                titleCasedEventName(QStringLiteral("update_staged")),
                properties({{"current_app_version", currentAppVersion()},
                            {"staged_app_version", info.version},
                            {"staged_build_number", info.buildNumber},
                            {"is_mandatory", info.isMandatory ? QStringLiteral("true") : QStringLiteral("false")}}));
        m_stagedBuildStore->setLastReportedStagedBuild(info.buildNumber);
    }
    m_pendingInstall = PendingInstallBlock{std::move(installNow)};
    m_stagedUpdateInfo = info;
    m_downloadInProgress = false;
    setStatus(AutoUpdateStatus::with(AutoUpdateStatus::Case::readyToRelaunch, info));
    return true;
}

bool UpdaterDelegateHandler::shouldPromptForPermissionToCheck()
{
    emitEvent(QStringLiteral("permission.prompt.shown"), std::nullopt,
              {{key("permission.type"), QStringLiteral("automatic_update_check")},
               {key("permission.source"), QStringLiteral("updater")}},
              TelemetrySeverity::info, TelemetryCardinality::medium, TelemetryFeatureArea::permissions);
    return true;
}

void UpdaterDelegateHandler::didFindValidUpdate(const UpdateItem& item)
{
    const AutoUpdateInfo info = AutoUpdateInfo::from(item);
    m_logger.info(QStringLiteral("Found valid update: ") + info.version + QStringLiteral(" (") + info.buildNumber
                  + QStringLiteral(")"));
    emitEvent(QStringLiteral("app.update.available"), info,
              {{key("app.update.check_result"), QStringLiteral("available")}});
    m_offeredUpdateInfo = info;
    trackCheckResult(true, info.version, QStringLiteral("undefined"));
    setStatus(AutoUpdateStatus::with(AutoUpdateStatus::Case::available, info));
}

void UpdaterDelegateHandler::didNotFindUpdate()
{
    m_logger.info(QStringLiteral("No update found"));
    trackCheckResult(false, currentAppVersion(), QStringLiteral("undefined"));
    setStatus({AutoUpdateStatus::Case::upToDate});
}

void UpdaterDelegateHandler::userDidSkipThisVersion(const UpdateItem& item)
{
    const AutoUpdateInfo info = AutoUpdateInfo::from(item);
    m_logger.info(QStringLiteral("User skipped version: ") + info.buildNumber);
    emitEvent(QStringLiteral("app.update.skipped"), info, {});
    manualCheckInFlight = false;
    setStatus(AutoUpdateStatus::with(AutoUpdateStatus::Case::skipped, info));
}

void UpdaterDelegateHandler::willDownloadUpdate(const UpdateItem& item)
{
    const AutoUpdateInfo info = AutoUpdateInfo::from(item);
    emitEvent(QStringLiteral("app.update.download.started"), info, {});
    m_logger.info(QStringLiteral("Will download update: ") + info.buildNumber);
    m_downloadInProgress = true;
    if (!m_standardDriverPresentingUpdate)
        setStatus(AutoUpdateStatus::with(AutoUpdateStatus::Case::downloading, info));
}

void UpdaterDelegateHandler::failedToDownloadUpdate(const UpdateItem& item, const UpdateError& error)
{
    const AutoUpdateInfo info = AutoUpdateInfo::from(item);
    emitError(QStringLiteral("app.update.install.failed"), QStringLiteral("download"), error, info);
    trackCheckResult(false, info.version, error.description);
    m_logger.error(QStringLiteral("Failed to download update: ") + error.description);
    m_downloadFailureReported = true;
    m_downloadInProgress = false;
    setStatus(AutoUpdateStatus::failed(info, AutoUpdateFailureReason::download));
}

void UpdaterDelegateHandler::didDownloadUpdate(const UpdateItem& item)
{
    const AutoUpdateInfo info = AutoUpdateInfo::from(item);
    emitEvent(QStringLiteral("app.update.download.completed"), info, {});
    m_logger.info(QStringLiteral("Downloaded update: ") + info.buildNumber);
}

void UpdaterDelegateHandler::willExtractUpdate(const UpdateItem& item)
{
    m_logger.info(QStringLiteral("Will extract update: ") + item.version);
}

void UpdaterDelegateHandler::didExtractUpdate(const UpdateItem& item)
{
    m_logger.info(QStringLiteral("Extracted update: ") + item.version);
}

void UpdaterDelegateHandler::willInstallUpdate(const UpdateItem& item)
{
    const AutoUpdateInfo info = AutoUpdateInfo::from(item);
    emitEvent(QStringLiteral("app.update.install.started"), info,
              {{key("app.update.install_timing"), QStringLiteral("immediate")}});
    m_logger.info(QStringLiteral("Will install update: ") + info.buildNumber);
}

void UpdaterDelegateHandler::willRelaunchApplication()
{
    emitEvent(QStringLiteral("app.update.relaunch.started"), std::nullopt, {}, TelemetrySeverity::info,
              TelemetryCardinality::low);
    m_logger.info(QStringLiteral("Will relaunch application"));
}

void UpdaterDelegateHandler::didFinishLoadingFeed()
{
    m_logger.debug(QStringLiteral("Finished loading appcast"));
}

void UpdaterDelegateHandler::willNotScheduleUpdateCheck()
{
    m_logger.debug(QStringLiteral("Will not schedule update check"));
}

void UpdaterDelegateHandler::willScheduleUpdateCheckAfterDelay(double seconds)
{
    QString text = QString::number(seconds, 'g', 15);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    m_logger.debug(QStringLiteral("Will schedule update check after ") + text + QStringLiteral("s"));
}

void UpdaterDelegateHandler::standardUserDriverWillHandleShowingUpdate(bool handleShowingUpdate)
{
    m_standardDriverPresentingUpdate = handleShowingUpdate;
}

void UpdaterDelegateHandler::standardUserDriverWillFinishUpdateSession()
{
    m_standardDriverPresentingUpdate = false;
}

void UpdaterDelegateHandler::didFinishUpdateCycle(const std::optional<UpdateError>& error)
{
    m_logger.info(error ? QStringLiteral("Update cycle finished with error: ") + error->description
                        : QStringLiteral("Update cycle finished"));
    const bool manual = manualCheckInFlight;
    manualCheckInFlight = false;
    if (m_stagedUpdateInfo) {
        if (manual) {
            manualCheckInFlight = true;
            trackCheckResult(true, m_stagedUpdateInfo->version, QStringLiteral("already_staged"));
            setStatus(AutoUpdateStatus::with(AutoUpdateStatus::Case::readyToRelaunch, *m_stagedUpdateInfo));
        }
    } else if (m_downloadInProgress) {
        if (error)
            emitError(QStringLiteral("app.update.install.failed"), QStringLiteral("cycle_end"), *error, std::nullopt);
        if (!m_offeredUpdateInfo)
            setStatus({});
        else if (error)
            setStatus(AutoUpdateStatus::failed(*m_offeredUpdateInfo, AutoUpdateFailureReason::download));
        else
            setStatus(AutoUpdateStatus::with(AutoUpdateStatus::Case::available, *m_offeredUpdateInfo));
    } else if (manual) {
        manualCheckInFlight = true;
        trackCheckResult(false, currentAppVersion(), error ? error->description : QStringLiteral("undefined"));
        setStatus({AutoUpdateStatus::Case::upToDate});
    }
    m_offeredUpdateInfo.reset();
    m_downloadFailureReported = false;
    m_downloadInProgress = false;
    m_standardDriverPresentingUpdate = false;
}

void UpdaterDelegateHandler::resetCycleState()
{
    m_pendingInstall.reset();
    m_stagedUpdateInfo.reset();
    m_offeredUpdateInfo.reset();
    m_downloadFailureReported = false;
    m_downloadInProgress = false;
    m_standardDriverPresentingUpdate = false;
    m_replyGate->install = nullptr;
}

void UpdaterDelegateHandler::didAbortWithError(const UpdateError& error)
{
    const bool ours = error.domain == Platform::Updates::errorDomain;
    if (ours && error.code == Platform::Updates::noUpdateError) {
        trackCheckResult(false, currentAppVersion(), QStringLiteral("undefined"));
        m_logger.info(QStringLiteral("Updater abort classified as up to date: ") + error.description);
        resetCycleState();
        setStatus({AutoUpdateStatus::Case::upToDate});
        return;
    }
    if (ours && error.code == Platform::Updates::feedStaleError) {
        emitError(QStringLiteral("app.update.install.failed"), QStringLiteral("abort"), error, std::nullopt);
        trackCheckResult(false, QStringLiteral("undefined"), error.description);
        m_logger.warning(QStringLiteral("Update feed is stale: ") + error.description);
        m_offeredUpdateInfo.reset();
        // A staged build is at least as new as any the feed ever offered: it stays ready.
        if (m_stagedUpdateInfo)
            setStatus(AutoUpdateStatus::with(AutoUpdateStatus::Case::readyToRelaunch, *m_stagedUpdateInfo));
        else
            setStatus({AutoUpdateStatus::Case::feedStale});
        return;
    }
    if (m_downloadFailureReported) {
        m_logger.info(QStringLiteral("Abort follows reported download failure: ") + error.description);
        manualCheckInFlight = false;
        resetCycleState();
        return;
    }
    bool cancelled = false;
    if (ours && error.code == Platform::Updates::cancelledError) {
        manualCheckInFlight = false;
        m_logger.info(QStringLiteral("Updater aborted by user cancellation"));
        cancelled = true;
    } else {
        emitError(QStringLiteral("app.update.install.failed"), QStringLiteral("abort"), error, std::nullopt);
        trackCheckResult(false, QStringLiteral("undefined"), error.description);
        m_logger.error(QStringLiteral("Updater aborted: ") + error.description);
    }
    const std::optional<AutoUpdateInfo> concerned = m_offeredUpdateInfo ? m_offeredUpdateInfo : m_stagedUpdateInfo;
    resetCycleState();
    if (!concerned)
        setStatus({});
    else if (cancelled && !concerned->isMandatory)
        setStatus(AutoUpdateStatus::with(AutoUpdateStatus::Case::available, *concerned));
    else
        setStatus(AutoUpdateStatus::failed(*concerned, AutoUpdateFailureReason::abort));
}

// ---- Service ------------------------------------------------------------------------------------

AutoUpdateService::AutoUpdateService(Dependencies dependencies) : m_deps(std::move(dependencies)) {}

AutoUpdateService::~AutoUpdateService()
{
    // The updater calls the handler until it is gone.
    m_updater.reset();
    m_delegateHandler.reset();
}

void AutoUpdateService::setUpdateStatus(AutoUpdateStatus status)
{
    if (status == m_status)
        return;
    m_status = std::move(status);
    Q_EMIT updateStatusChanged();
}

void AutoUpdateService::emitEvent(const QString& name, TelemetrySeverity severity, TelemetryAttributes attributes)
{
    if (!m_observability && m_deps.observability)
        m_observability = m_deps.observability();
    record(m_observability, name, severity, TelemetryCardinality::medium, TelemetryFeatureArea::app, attributes);
}

void AutoUpdateService::start()
{
    if (m_updater)
        return;
    if (!m_observability && m_deps.observability)
        m_observability = m_deps.observability();
    QPointer<AutoUpdateService> self(this);
    m_delegateHandler = std::make_unique<UpdaterDelegateHandler>(
        [self](AutoUpdateStatus status) {
        if (self)
            self->setUpdateStatus(std::move(status));
        },
        m_observability, m_deps.analytics, m_deps.stagedBuildStore, m_replyGate, m_deps.arguments);
    auto driver = std::make_shared<BannerUserDriver>(m_replyGate, m_deps.prompter, m_delegateHandler.get());
    m_updater = m_deps.makeUpdater(driver, m_delegateHandler.get());
    m_updater->setAutomaticChecks(true);
    m_updater->setAutomaticDownloads(true);
    if (const auto error = m_updater->start()) {
        m_updater.reset();
        m_delegateHandler.reset();
        emitEvent(QStringLiteral("app.update.check.failed"), TelemetrySeverity::warning,
                  {{key("app.update.stage"), QStringLiteral("start_updater")},
                   {key("error.type"), QStringLiteral("Platform::Updates::UpdateError")},
                   {key("error.domain"), error->domain},
                   {key("error.code"), qint64(error->code)}});
        const bool sameAsBefore = m_startError && m_startError->code == error->code
            && m_startError->description == error->description;
        m_startError = error;
        if (sameAsBefore)
            return;
        // A build without a feed, or a copy the package manager owns, is meant to run without one.
        if (isExpectedRefusal(*error))
            m_logger.info(QStringLiteral("Updates are off: ") + error->description);
        else
            m_logger.error(QStringLiteral("Updater failed to start: ") + error->description);
        return;
    }
    m_startError.reset();
    m_logger.info(QStringLiteral("Updater started successfully"));
    startBackgroundCheck(QStringLiteral("launch"));
}

QString AutoUpdateService::whyNoUpdater() const
{
    if (m_startError && m_startError->code == Platform::Updates::notConfiguredError)
        return QCoreApplication::translate("Vorela",
                                           "This build of Vorela has no update feed, so it cannot check for updates.");
    if (m_startError && m_startError->code == Platform::Updates::notUserOwnedError)
        return QCoreApplication::translate("Vorela",
                                           "This copy of Vorela cannot update itself (%1): updates come with the "
                                           "package it was installed from.")
            .arg(m_startError->description);
    if (m_startError)
        return QCoreApplication::translate("Vorela", "Vorela could not start its updater: %1")
            .arg(m_startError->description);
    return QCoreApplication::translate("Vorela", "Updates are switched off for this run of Vorela.");
}

void AutoUpdateService::startBackgroundCheck(const QString& source)
{
    if (!m_updater) {
        emitEvent(QStringLiteral("app.update.check.failed"), TelemetrySeverity::warning,
                  {{key("app.update.stage"), source},
                   {key("app.update.failure_reason"), QStringLiteral("updater_not_started")}});
        const QString line = QStringLiteral("Cannot start background update (") + source
            + QStringLiteral("): updater not started");
        if (m_startError && isExpectedRefusal(*m_startError))
            m_logger.debug(line);
        else
            m_logger.warning(line);
        return;
    }
    const bool inProgress = m_updater->sessionInProgress();
    const bool canCheck = m_updater->canCheckForUpdates();
    if (canCheck && !inProgress) {
        m_updater->checkForUpdatesInBackground();
        emitEvent(QStringLiteral("app.update.check.started"), TelemetrySeverity::info,
                  {{key("app.update.check_source"), source}});
        m_logger.info(QStringLiteral("Background update started (") + source + QStringLiteral(")"));
    } else if (canCheck) {
        m_updater->checkForUpdates();
        emitEvent(QStringLiteral("app.update.check.skipped"), TelemetrySeverity::info,
                  {{key("app.update.check_source"), source},
                   {key("app.update.skipped_reason"), QStringLiteral("update_dialog_refocused")}});
        m_logger.info(QStringLiteral("Update dialog refocused, no background session started (") + source
                      + QStringLiteral(")"));
    } else {
        emitEvent(QStringLiteral("app.update.check.skipped"), TelemetrySeverity::info,
                  {{key("app.update.check_source"), source},
                   {key("app.update.skipped_reason"), QStringLiteral("session_in_progress")}});
        m_logger.info(QStringLiteral("Update start skipped for ") + source
                      + QStringLiteral(": an update session is already in progress"));
    }
}

void AutoUpdateService::checkForUpdates()
{
    if (m_deps.analytics)
        m_deps.analytics->logRawEvent(
            titleCasedEventName(QStringLiteral("update_check_requested")),
            properties({{"current_app_version", currentAppVersion()}, {"build_number", currentBuildNumber()}}));
    if (!m_updater) {
        emitEvent(QStringLiteral("app.update.check.failed"), TelemetrySeverity::warning,
                  {{key("app.update.stage"), QStringLiteral("manual_check")},
                   {key("app.update.failure_reason"), QStringLiteral("updater_not_started")}});
        if (m_deps.analytics)
            m_deps.analytics->logRawEvent(titleCasedEventName(QStringLiteral("update_check_result")),
                                          properties({{"current_app_version", currentAppVersion()},
                                                      {"latest_app_version", QStringLiteral("undefined")},
                                                      {"update_available", QStringLiteral("false")},
                                                      {"error", QStringLiteral("updater_not_started")}}));
        if (m_startError && isExpectedRefusal(*m_startError))
            m_logger.info(QStringLiteral("Cannot check for updates: updater not started"));
        else
            m_logger.warning(QStringLiteral("Cannot check for updates: updater not started"));
        if (m_deps.prompter)
            m_deps.prompter->tell(whyNoUpdater(), [] {});
        return;
    }
    const bool inProgress = m_updater->sessionInProgress();
    const bool canCheck = m_updater->canCheckForUpdates();
    if (canCheck && inProgress) {
        m_updater->checkForUpdates();
        emitEvent(QStringLiteral("app.update.check.skipped"), TelemetrySeverity::info,
                  {{key("app.update.check_source"), QStringLiteral("manual")},
                   {key("app.update.skipped_reason"), QStringLiteral("update_dialog_refocused")}});
        m_logger.info(QStringLiteral("Update dialog refocused, no new check started"));
    } else if (canCheck) {
        if (m_delegateHandler)
            m_delegateHandler->manualCheckInFlight = true;
        setUpdateStatus({AutoUpdateStatus::Case::checking});
        m_updater->checkForUpdates();
        emitEvent(QStringLiteral("app.update.check.started"), TelemetrySeverity::info,
                  {{key("app.update.check_source"), QStringLiteral("manual")}});
        m_logger.info(QStringLiteral("User-initiated update check"));
    } else {
        emitEvent(QStringLiteral("app.update.check.skipped"), TelemetrySeverity::info,
                  {{key("app.update.check_source"), QStringLiteral("manual")},
                   {key("app.update.skipped_reason"), QStringLiteral("session_in_progress")}});
        m_logger.info(QStringLiteral("Manual update check skipped: an update session is already in progress"));
    }
}

void AutoUpdateService::startUpdateInBackground()
{
    if (!m_replyGate->install) {
        startBackgroundCheck(QStringLiteral("surface_cta"));
        return;
    }
    const auto answer = std::exchange(m_replyGate->install, nullptr);
    answer();
    m_logger.info(QStringLiteral("Answered update offer with install (surface_cta)"));
}

void AutoUpdateService::triggerImmediateInstallation()
{
    if (m_delegateHandler)
        m_delegateHandler->triggerImmediateInstallation();
}

void AutoUpdateService::installOnQuit()
{
    if (m_updater)
        m_updater->installStagedUpdateOnQuit();
}

// ---- The framework's updater --------------------------------------------------------------------

namespace {

class FrameworkUpdater final : public UpdaterControl
{
public:
    FrameworkUpdater(Platform::Updates::UpdaterConfiguration configuration,
                     std::shared_ptr<Platform::Updates::UserDriver> driver,
                     Platform::Updates::UpdaterDelegate* delegate)
        : m_updater(std::move(configuration), std::move(driver), delegate)
    {
    }
    std::optional<UpdateError> start() override { return m_updater.start(); }
    void setAutomaticChecks(bool on) override { m_updater.automaticallyChecksForUpdates = on; }
    void setAutomaticDownloads(bool on) override { m_updater.automaticallyDownloadsUpdates = on; }
    bool sessionInProgress() const override { return m_updater.sessionInProgress(); }
    bool canCheckForUpdates() const override { return m_updater.canCheckForUpdates(); }
    void checkForUpdates() override { m_updater.checkForUpdates(); }
    void checkForUpdatesInBackground() override { m_updater.checkForUpdatesInBackground(); }
    void installStagedUpdateOnQuit() override { m_updater.installStagedUpdateOnQuit(); }

private:
    Platform::Updates::Updater m_updater;
};

} // namespace

std::unique_ptr<UpdaterControl> makeFrameworkUpdater(Platform::Updates::UpdaterConfiguration configuration,
                                                     std::shared_ptr<Platform::Updates::UserDriver> driver,
                                                     Platform::Updates::UpdaterDelegate* delegate)
{
    return std::make_unique<FrameworkUpdater>(std::move(configuration), std::move(driver), delegate);
}

} // namespace vorela::updates
