#include "Composition/problem_report_registrations.h"

#include "Composition/shortcut_dispatch_keys.h"
#include "Composition/telemetry_registrations.h"

#include "Analytics/environment_constants.h"
#include "Analytics/install_attribution_coordinator.h"
#include "Authentication/Session/database_accessor_key.h"
#include "Dictation/Results/Reports/report_storage_location.h"
#include "ProblemReports/local_diagnostics_store.h"
#include "Settings/current_user_observing_service.h"
#include "Shortcuts/shortcut_log_file_writer.h"
#include "Telemetry/CrashReporting/sentry_service.h"
#include "Telemetry/Service/app_environment.h"
#include "Telemetry/Service/app_health_measurement_store.h"
#include "Telemetry/Service/observability.h"

#include "LoggingSupport/log_file_writer.h"
#include "LoggingSupport/logging_bootstrap.h"

#include "OnlineServices/ObjectStorage/object_storage_client.h"

#include "Foundation/user_defaults.h"
#include "Foundation/user_defaults_key.h"

namespace vorela {

namespace {

std::shared_ptr<SupportBundleBuilder> makeBuilder(fdn::ServiceContainer& container, std::optional<QString> destination)
{
    SupportBundleSources sources;
    sources.diagnosticsStore = container.resolve(localDiagnosticsStoreKey);
    sources.jsonLogReader = container.resolve(jsonLogReaderKey);
    sources.appHealthMeasurementStore = container.resolve(appHealthMeasurementStoreKey);
    // Only a writer that exists holds lines: none is made just to be flushed.
    fdn::ServiceContainer* services = &container;
    sources.flushShortcutLogs = [services] {
        if (services->hasSharedInstance(shortcutLogWriterKey))
            services->resolve(shortcutLogWriterKey)->flush();
    };
    return std::make_shared<SupportBundleBuilder>(std::move(sources),
                                                  SupportBundleFolders::standard(std::move(destination)));
}

QString bundleInfo(const AppBundleInfo& bundle, const char* key)
{
    const QVariant value = bundle.infoDictionary ? bundle.infoDictionary->value(QString::fromLatin1(key)) : QVariant();
    return value.typeId() == QMetaType::QString ? value.toString() : QStringLiteral("?");
}

} // namespace

std::shared_ptr<LoggingSupport::JSONLogReader> makeJSONLogReader(fdn::ServiceContainer&)
{
    if (const auto writer = LoggingSupport::LoggingBootstrap::writer())
        return std::make_shared<LoggingSupport::JSONLogReader>(writer->configuration().directory,
                                                               writer->configuration().maxFileCount);
    return std::make_shared<LoggingSupport::JSONLogReader>(LoggingSupport::makeLogsDirectoryURL(), 5);
}

std::shared_ptr<SupportBundleBuilding> makeReportProblemBundleBuilder(fdn::ServiceContainer& container)
{
    return makeBuilder(container, SupportBundleFolders::standard(std::nullopt).exportsFolder());
}

std::shared_ptr<SupportBundleBuilding> makeSupportBundleBuilder(fdn::ServiceContainer& container)
{
    return makeBuilder(container, std::nullopt);
}

std::shared_ptr<SupportBundleUploading> makeSupportBundleUploader(fdn::ServiceContainer&)
{
    const auto location = configuredReportStorageLocation();
    const auto timeout = std::chrono::seconds(SupportBundleUploader::timeoutSeconds);
    return std::make_shared<SupportBundleUploader>(
        location ? std::make_shared<Platform::ObjectStorage::ObjectStorageClient>(
            *location, Platform::ObjectStorage::ObjectStorageTimeouts{timeout, timeout})
                 : nullptr);
}

std::shared_ptr<ReportIngestRecording> makeReportIngestClient(fdn::ServiceContainer& container)
{
    std::optional<QString> environmentValue;
    if (qEnvironmentVariableIsSet("VORELA_REPORT_INGEST_BASE_URL"))
        environmentValue = qEnvironmentVariable("VORELA_REPORT_INGEST_BASE_URL");
    const auto baseUrl = ReportIngestClient::resolveBaseURL(
        environmentValue,
        container.resolve(fdn::standardDefaultsKey)->string(QStringLiteral("com.vorela.reportIngest.baseURL")),
        EnvironmentConstants::voiceTypingWebSocketURL());
    return std::make_shared<ReportIngestClient>(baseUrl, readVersionAndBuild(AppBundleInfo::main()));
}

std::shared_ptr<ReportProblemContextResolving> makeReportProblemContextResolver(fdn::ServiceContainer& container)
{
    return std::make_shared<DictationReportProblemContextResolver>(container.resolve(databaseAccessorKey));
}

std::shared_ptr<ReportProblemServicing> makeReportProblemService(fdn::ServiceContainer& container)
{
    ReportProblemServiceDependencies dependencies;
    dependencies.auth = container.resolve(currentUserObserverKey);
    dependencies.contextResolver = container.resolve(reportProblemContextResolverKey);
    dependencies.bundleBuilder = container.resolve(reportProblemBundleBuilderKey);
    dependencies.uploader = container.resolve(supportBundleUploaderKey);
    dependencies.reportIngest = container.resolve(reportIngestClientKey);
    dependencies.observability = container.resolve(appObservabilityKey);
    dependencies.telemetry = container.resolve(appTelemetryKey);
    dependencies.sentry = container.resolve(sentryServiceKey);
    dependencies.environmentContext = currentAppEnvironment(container.resolve(vendorIdentityKey)->id);
    const AppBundleInfo bundle = AppBundleInfo::main();
    dependencies.appVersion = bundleInfo(bundle, "CFBundleShortVersionString");
    dependencies.buildNumber = bundleInfo(bundle, "CFBundleVersion");
    return std::make_shared<ReportProblemService>(std::move(dependencies));
}

} // namespace vorela
