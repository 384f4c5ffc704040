#include "Telemetry/Service/sentry_log_forwarding.h"

#include "Foundation/shutdown.h"
#include "Foundation/testing/run.h"
#include "Telemetry/Service/tests/telemetry_test_support.h"

#include <gtest/gtest.h>

using namespace vorela;
using namespace vorela::testing;

namespace {

SentryLogDispatch dispatch(const char* message)
{
    SentryLogDispatch made;
    made.label = QStringLiteral("com.vorela.ai-assistant.Playback");
    made.message = QString::fromUtf8(message);
    return made;
}

TEST(SentryLogDispatcherShutdown, EndsTheDrainTaskAndDeliversNothingAfterwards)
{
    auto sentry = std::make_shared<FakeSentryService>();
    sentry->started = true;
    SentryLogDispatcher dispatcher(nullptr, &fdn::mainExecutor());
    dispatcher.enqueue(dispatch("delivered"), sentry);
    fdn::testing::runUntilIdle();
    ASSERT_EQ(sentry->logs.size(), 1u);

    // Handed to the drain task, which sees the shutdown before delivering it.
    dispatcher.enqueue(dispatch("queued"), sentry);
    fdn::testing::runTask(dispatcher.shutdown());
    dispatcher.enqueue(dispatch("late"), sentry);
    fdn::testing::runUntilIdle();

    ASSERT_EQ(sentry->logs.size(), 1u);
    EXPECT_EQ(sentry->logs[0].message.toStdString(), "delivered");
}

TEST(SentryLogDispatcherShutdown, TheSharedDispatcherIsAStepOfTheProcessShutdown)
{
    const auto shared = SentryLogHandler::sharedDispatcher();
    EXPECT_EQ(fdn::ShutdownSequence::process().pendingSteps().count(QStringLiteral("SentryLogDispatcher")), 1);
    // On its own thread: shut down here, it leaves nothing running for the process's exit.
    fdn::testing::runTask(shared->shutdown());
}

} // namespace
