// The auto-learn plug-in follows the sign-in and onboarding gate: the service runs exactly while
// the gate is open, and termination stops it whatever the gate said.
#include "Startup/dictionary_auto_learn_integration.h"
#include "Startup/tests/kept_messages.h"

#include "Dictation/Learning/Learning/dictionary_auto_learn_service.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using startup_testing::KeptMessages;

struct DictionaryAutoLearnIntegrationTest : ::testing::Test
{
    DictionaryAutoLearnIntegrationTest()
    {
        auto [stream, continuation] = fdn::makeStream<bool>();
        gateStream.emplace(std::move(stream));
        gate.emplace(std::move(continuation));
        integration = std::make_shared<DictionaryAutoLearnIntegration>(
            [this] {
            fdn::AsyncStream<bool> s = std::move(*gateStream);
            gateStream.reset();
            return s;
            },
            service, std::make_shared<KeptMessages>(messages));
    }

    void gateIs(bool open)
    {
        gate->yield(open);
        fdn::testing::runUntilIdle();
    }
    QStringList lines() const { return *messages; }

    std::shared_ptr<DictionaryAutoLearnService> service = DictionaryAutoLearnService::create({});
    std::shared_ptr<QStringList> messages = std::make_shared<QStringList>();
    std::optional<fdn::AsyncStream<bool>> gateStream;
    std::optional<fdn::StreamContinuation<bool>> gate;
    std::shared_ptr<DictionaryAutoLearnIntegration> integration;
};

TEST_F(DictionaryAutoLearnIntegrationTest, ObservesExactlyWhileTheGateIsOpenAcrossSignOutAndSignIn)
{
    fdn::testing::runTask(integration->onDelayedInit());
    gateIs(false);
    EXPECT_TRUE(lines().isEmpty());
    gateIs(true);
    gateIs(true);
    EXPECT_TRUE(service->isObserving());
    gateIs(false);
    EXPECT_FALSE(service->isObserving());
    gateIs(true);
    EXPECT_TRUE(service->isObserving());
    EXPECT_EQ(lines(), (QStringList{"startAutoLearn()", "stopAutoLearn()", "startAutoLearn()"}));

    integration->willTerminate();
    fdn::testing::runUntilIdle();
    EXPECT_FALSE(service->isObserving());
    // The subscription ended with the termination: a later opening starts nothing.
    gateIs(true);
    EXPECT_FALSE(service->isObserving());
    EXPECT_EQ(lines(), (QStringList{"startAutoLearn()", "stopAutoLearn()", "startAutoLearn()", "stopAutoLearn()"}));
}

TEST_F(DictionaryAutoLearnIntegrationTest, TerminationWithTheServiceStoppedStillLogsItsStopOnce)
{
    const struct
    {
        const char* name;
        bool delayedStart;
    } cases[] = {{"the gate stayed closed", true}, {"before the delayed start", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages->clear();
        if (c.delayedStart) {
            fdn::testing::runTask(integration->onDelayedInit());
            gateIs(false);
        }
        integration->willTerminate();
        fdn::testing::runUntilIdle();
        EXPECT_EQ(lines(), QStringList{"stopAutoLearn()"});
        EXPECT_FALSE(service->isObserving());
    }
}

} // namespace
} // namespace vorela
