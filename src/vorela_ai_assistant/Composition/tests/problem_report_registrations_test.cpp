#include "Composition/problem_report_registrations.h"

#include "Composition/telemetry_registrations.h"
#include "Dictation/Results/Reports/report_storage_location.h"

#include "LoggingSupport/logging_bootstrap.h"

#include "Foundation/bundle.h"
#include "Foundation/paths.h"
#include "Foundation/testing/run.h"
#include "Foundation/testing/own_defaults.h"
#include "Foundation/user_defaults_key.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vorela {
namespace {

using fdn::testing::runTask;

TEST(ProblemReportRegistrations, TheReportsBundleGoesToTheExportsFolderAndNothingLeavesWithoutStorage)
{
    QTemporaryDir root;
    fdn::paths::ScopedRootOverride paths(root.path());
    fdn::ServiceContainer container(QStringLiteral("problem-report-tests"));

    const auto reader = container.resolve(jsonLogReaderKey);
    EXPECT_EQ(reader->directory(), LoggingSupport::makeLogsDirectoryURL());
    EXPECT_EQ(reader->maxFileCount(), 5);

    SupportBundleBuildRequest request;
    request.incidentId = QUuid::createUuid();
    request.incidentType = QStringLiteral("app_support");
    request.since = QDateTime::currentDateTimeUtc().addSecs(-900);
    request.until = QDateTime::currentDateTimeUtc();
    const QString archive = runTask(container.resolve(reportProblemBundleBuilderKey)->buildBundle(request));
    EXPECT_EQ(QFileInfo(archive).absolutePath(),
              fdn::paths::appDataDirectory() + QStringLiteral("/DiagnosticsExports"));
    EXPECT_NE(container.resolve(supportBundleBuilderKey), container.resolve(reportProblemBundleBuilderKey));

    // No storage in the build: the upload fails before anything is sent.
    ASSERT_FALSE(configuredReportStorageLocation());
    try {
        runTask(container.resolve(supportBundleUploaderKey)->upload(archive, {}, QStringLiteral("token")));
        ADD_FAILURE() << "the upload went through";
    } catch (const SupportBundleUploadError& e) {
        EXPECT_EQ(e.errorCase(), SupportBundleUploadError::Case::uploadFailed);
    }
}

TEST(ProblemReportRegistrations, TheIngestAddressIsOverriddenOnlyOnThisMachine)
{
    fdn::Bundle::setConfigValueForTesting(QStringLiteral("VOICE_TYPING_WS_URL"),
                                          QStringLiteral("wss://voice.example.com/ws"));
    const struct
    {
        const char* environment;
        const char* expected;
    } cases[] = {
        {"http://127.0.0.1:4100", "http://127.0.0.1:4100"},
        {"https://elsewhere.example.com", "https://voice.example.com"},
    };
    fdn::ServiceContainer services;
    services.replaceInstance(fdn::standardDefaultsKey, fdn::testing::ownDefaults());
    for (const auto& c : cases) {
        qputenv("VORELA_REPORT_INGEST_BASE_URL", c.environment);
        const auto client = std::dynamic_pointer_cast<ReportIngestClient>(makeReportIngestClient(services));
        ASSERT_TRUE(client && client->baseUrl());
        EXPECT_EQ(client->baseUrl()->toString(), QString::fromLatin1(c.expected)) << c.environment;
    }
    qunsetenv("VORELA_REPORT_INGEST_BASE_URL");
    fdn::Bundle::setConfigValueForTesting(QStringLiteral("VOICE_TYPING_WS_URL"), std::nullopt);
}

} // namespace
} // namespace vorela
