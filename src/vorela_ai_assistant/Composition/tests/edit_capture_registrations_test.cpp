// Edit capture and dictionary learning in the composition root: the shared outbox lives in the
// capture folder and posts as the signed-in user; the analysis client is made once from the
// build's address and asks the signed-in account for its token; the learning service over it.
#include "Composition/edit_capture_registrations.h"

#include "Authentication/Session/database_accessor_key.h"
#include "AuthenticationModule/testing/fake_current_user_interactor.h"
#include "Database/database_accessor.h"
#include "DictionaryLearning/Learning/analyze_transcript_diff_client.h"
#include "DictionaryLearning/Learning/dictionary_learning_service.h"
#include "EditCapture/Journal/tests/outbox_test_support.h"
#include "Foundation/bundle.h"
#include "Foundation/paths.h"
#include "Foundation/testing/run.h"
#include "OnlineServiceStandIns/capture_report_fake.h"
#include "OnlineServiceStandIns/transcript_diff_service_fake.h"
#include "Settings/current_user_observing_service.h"
#include "Settings/tests/fake_current_user_observer.h"
#include "Telemetry/Service/observability.h"
#include "Telemetry/Service/testing/recording_telemetry.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vorela {
namespace {

TEST(EditCaptureRegistrations, TheSharedOutboxLivesInTheCaptureFolderAndAsksTheSignedInUserForItsToken)
{
    QTemporaryDir root;
    fdn::paths::ScopedRootOverride paths(root.path());
    Platform::ServiceFakes::CaptureReportFake service;
    qputenv("VORELA_CAPTURE_REPORT_BASE_URL", service.baseUrl().toString().toUtf8());
    settings_testing::ObserverContainer fixture;
    auto telemetry = std::make_shared<testing::RecordingTelemetry>();
    fixture.container.replaceInstance<AppObservability>(appObservabilityKey,
                                                        std::make_shared<DefaultAppObservability>(telemetry));

    auto outbox = fixture.container.resolve(captureRowOutboxKey);
    EXPECT_EQ(outbox, fixture.container.resolve(captureRowOutboxKey));
    ASSERT_TRUE(outbox->append(testing::captureRow(QStringLiteral("cap-1")), QStringLiteral("uid-a")));
    EXPECT_TRUE(QFileInfo::exists(CaptureRowOutbox::defaultDatabasePath()));
    EXPECT_TRUE(CaptureRowOutbox::defaultDatabasePath().startsWith(root.path()));

    // Nobody is signed in: the row stays queued and nothing is sent.
    fdn::testing::runTask(outbox->deliverNow(QStringLiteral("cap-1")));
    EXPECT_TRUE(service.requests().empty());
    ASSERT_EQ(telemetry->events.size(), 2u);
    EXPECT_EQ(telemetry->events[0].name().rawValue.toStdString(), "dictation.capture_outbox.queued");
    EXPECT_EQ(telemetry->events[1].name().rawValue.toStdString(), "dictation.capture_outbox.failed_or_retry");
    auto load = [&] { return outbox->loadEntriesLocked(); };
    EXPECT_EQ(outbox->ioQueue().sync(load).size(), 1u);
    qunsetenv("VORELA_CAPTURE_REPORT_BASE_URL");
}

TEST(EditCaptureRegistrations, TheClientIsMadeOnceFromTheBuildsAddressAndSendsNothingWithoutAToken)
{
    Platform::ServiceFakes::TranscriptDiffServiceFake service;
    struct ConfigReset
    {
        ~ConfigReset() { fdn::Bundle::resetConfigForTesting(); }
    } resetConfig;
    fdn::Bundle::setConfigValueForTesting(QStringLiteral("VOICE_TYPING_HTTP_URL"), service.baseUrl().toString());
    fdn::ServiceContainer container(QStringLiteral("test"));
    // Nobody is signed in: the token fetch fails.
    container.replaceInstance<CurrentUserObservingService>(
        currentUserObserverKey, std::make_shared<settings_testing::FakeCurrentUserObserver>());

    const auto client = container.resolve(analyzeTranscriptDiffClientKey);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(container.resolve(analyzeTranscriptDiffClientKey), client);
    EXPECT_EQ(client->baseURL(), service.baseUrl());
    EXPECT_FALSE(client->clientVersion().isEmpty());
    AnalyzeTranscriptDiffRequest request{QStringLiteral("a"), QStringLiteral("b")};
    try {
        fdn::testing::runTask(client->analyzeTranscriptDiff(request, std::nullopt));
        ADD_FAILURE() << "answered without a token";
    } catch (const AnalyzeTranscriptDiffClient::ClientError& error) {
        EXPECT_EQ(error.kind(), AnalyzeTranscriptDiffClient::ClientError::Kind::tokenFetchFailed);
    }
    EXPECT_TRUE(service.requests().empty());

    container.replaceInstance<DatabaseAccessor>(
        databaseAccessorKey,
        std::make_shared<DatabaseAccessor>(std::make_shared<AuthenticationModule::FakeCurrentUserInteractor>()));
    const auto learning = container.resolve(dictionaryLearningServiceKey);
    ASSERT_NE(learning, nullptr);
    EXPECT_EQ(container.resolve(dictionaryLearningServiceKey), learning);
    container.reset();
    fdn::testing::runUntilIdle();
}

} // namespace
} // namespace vorela
