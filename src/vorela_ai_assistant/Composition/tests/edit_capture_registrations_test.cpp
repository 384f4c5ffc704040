// Dictionary learning in the composition root: the analysis client is made once from the build's
// address and asks the signed-in account for its token; the learning service is made over it.
#include "Composition/edit_capture_registrations.h"

#include "Authentication/Session/database_accessor_key.h"
#include "AuthenticationModule/testing/fake_current_user_interactor.h"
#include "Database/database_accessor.h"
#include "DictionaryLearning/Learning/analyze_transcript_diff_client.h"
#include "DictionaryLearning/Learning/dictionary_learning_service.h"
#include "OnlineServiceStandIns/transcript_diff_service_fake.h"
#include "Settings/current_user_observing_service.h"
#include "Settings/tests/fake_current_user_observer.h"

#include "Foundation/bundle.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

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
