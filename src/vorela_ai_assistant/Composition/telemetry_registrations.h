#pragma once

// The observability side of the service container: the diagnostics store, the crash-reporting
// service and the telemetry service. Each is one instance for the process; services with work in
// flight join the process's shutdown sequence when they are made.

#include "Telemetry/CrashReporting/sentry_service.h"
#include "Telemetry/Service/observability.h"

#include "LoggingSupport/json_log_record.h"

#include "Foundation/container.h"
#include "Foundation/executor.h"

#include <memory>

namespace vorela {

class AppHealthConfigurationSourcing;
class AppHealthMeasurementStore;
class AppHealthMonitor;
class AppObservability;
class AppTelemetry;
class CrashlyticsService;
class LocalDiagnosticsStore;
class ProcessResourceSampling;
class SentryServicing;

std::shared_ptr<LocalDiagnosticsStore> makeLocalDiagnosticsStore(fdn::ServiceContainer& container);
std::shared_ptr<SentryServicing> makeSentryService(fdn::ServiceContainer& container);
std::shared_ptr<AppTelemetry> makeAppTelemetry(fdn::ServiceContainer& container);
std::shared_ptr<AppObservability> makeAppObservability(fdn::ServiceContainer& container);
std::shared_ptr<AppHealthMeasurementStore> makeAppHealthMeasurementStore(fdn::ServiceContainer& container);
std::shared_ptr<AppHealthConfigurationSourcing> makeAppHealthConfigurationSource(fdn::ServiceContainer& container);
std::shared_ptr<ProcessResourceSampling> makeProcessResourceSampler(fdn::ServiceContainer& container);
std::shared_ptr<AppHealthMonitor> makeAppHealthMonitor(fdn::ServiceContainer& container);
std::shared_ptr<CrashlyticsService> makeCrashlyticsService(fdn::ServiceContainer& container);

// One thread for the queues whose jobs are short and never block: the diagnostics store, the
// telemetry service and the health monitor each run on a strand of it instead of a thread each.
inline const fdn::Key<fdn::EventLoopThread> shortJobsThreadKey{
    QStringLiteral("shortJobsThread"), fdn::Lifetime::shared, fdn::ThreadRule::any, [](fdn::ServiceContainer&) {
        return std::make_shared<fdn::EventLoopThread>(QStringLiteral("com.vorela.short-jobs"),
                                                      fdn::EventLoopThread::Start::onFirstJob);
    }};
inline const fdn::Key<LocalDiagnosticsStore> localDiagnosticsStoreKey{
    QStringLiteral("localDiagnosticsStore"), fdn::Lifetime::shared, fdn::ThreadRule::any, makeLocalDiagnosticsStore};
inline const fdn::Key<AppTelemetry> appTelemetryKey{QStringLiteral("appTelemetry"), fdn::Lifetime::shared,
                                                    fdn::ThreadRule::any, makeAppTelemetry};
inline const fdn::Key<AppHealthMeasurementStore> appHealthMeasurementStoreKey{
    QStringLiteral("appHealthMeasurementStore"), fdn::Lifetime::shared, fdn::ThreadRule::any,
    makeAppHealthMeasurementStore};
// The signed-in user the log entries carry: the logging bootstrap reads it, the current-user
// integration writes it.
inline const fdn::Key<LoggingSupport::CurrentUserHolder> currentUserHolderKey{
    QStringLiteral("currentUserHolder"), fdn::Lifetime::shared, fdn::ThreadRule::any,
    [](fdn::ServiceContainer&) { return std::make_shared<LoggingSupport::CurrentUserHolder>(); }};
// The remote feature deciding whether and how often the health monitor samples.
inline const fdn::Key<AppHealthConfigurationSourcing> appHealthConfigurationSourceKey{
    QStringLiteral("appHealthConfigurationSource"), fdn::Lifetime::shared, fdn::ThreadRule::main,
    makeAppHealthConfigurationSource};
// This process's memory and processor readings, for the health monitor and the playback samples.
inline const fdn::Key<ProcessResourceSampling> processResourceSamplerKey{
    QStringLiteral("processResourceSampler"), fdn::Lifetime::shared, fdn::ThreadRule::any, makeProcessResourceSampler};
inline const fdn::Key<AppHealthMonitor> appHealthMonitorKey{QStringLiteral("appHealthMonitor"), fdn::Lifetime::shared,
                                                            fdn::ThreadRule::main, makeAppHealthMonitor};
// Over the client's shared object, with collection on; from any thread.
inline const fdn::Key<CrashlyticsService> crashlyticsServiceKey{
    QStringLiteral("crashlyticsService"), fdn::Lifetime::shared, fdn::ThreadRule::any, makeCrashlyticsService};

// Gives the crash-reporting service and the observability facade, whose keys their modules
// declare, their recipes; once, before anything resolves them.
void registerTelemetryServices(fdn::ServiceContainer& container);

class AppIntegration;

// The start-up plug-ins of crash reporting and telemetry.
std::shared_ptr<AppIntegration> makeSentryIntegration(fdn::ServiceContainer& services);
std::shared_ptr<AppIntegration> makeTelemetryIntegration(fdn::ServiceContainer& services);
std::shared_ptr<AppIntegration> makeCrashlyticsIntegration(fdn::ServiceContainer& services);
std::shared_ptr<AppIntegration> makeOperationalTelemetryIntegration(fdn::ServiceContainer& services);

} // namespace vorela
