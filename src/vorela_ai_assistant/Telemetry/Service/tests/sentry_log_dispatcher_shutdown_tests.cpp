#include "Telemetry/Service/sentry_log_forwarding.h"

#include "LoggingSupport/logging_bootstrap.h"

#include "Foundation/serial_queue.h"
#include "Foundation/shutdown.h"
#include "Foundation/testing/run.h"
#include "Foundation/testing/wait_until.h"
#include "Telemetry/Service/tests/telemetry_test_support.h"

#include <gtest/gtest.h>

using namespace vorela;
using namespace vorela::testing;
using namespace std::chrono_literals;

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

// As the shared dispatcher runs, on a queue over the logging thread beside the others.
TEST(SentryLogDispatcherShutdown, OverASharedThreadDeliversInOrderAndLeavesTheThreadToTheOthers)
{
    auto thread = std::make_shared<fdn::EventLoopThread>(QStringLiteral("logging"),
                                                         fdn::EventLoopThread::Start::onFirstJob);
    fdn::SerialQueue neighbour(QStringLiteral("neighbour"), thread);
    auto sentry = std::make_shared<FakeSentryService>();
    sentry->started = true;
    auto dispatcher = std::make_shared<SentryLogDispatcher>(nullptr, thread);
    std::vector<QString> expected;
    for (int i = 0; i < 20; ++i) {
        expected.push_back(QStringLiteral("record %1").arg(i));
        dispatcher->enqueue(dispatch(expected.back().toUtf8().constData()), sentry);
    }
    // Delivered on the logging thread: read there.
    const auto delivered = [&] {
        return neighbour.sync([&] {
            std::vector<QString> messages;
            for (const auto& log : sentry->logs)
                messages.push_back(log.message);
            return messages;
        });
    };
    ASSERT_TRUE(fdn::testing::waitUntil([&] { return delivered().size() == expected.size(); }, 10s));
    EXPECT_EQ(delivered(), expected);

    fdn::testing::runTask(dispatcher->shutdown());
    dispatcher.reset();
    EXPECT_TRUE(neighbour.sync([] { return true; }));
}

TEST(SentryLogDispatcherShutdown, TheSharedDispatcherIsAStepOfTheProcessShutdown)
{
    const auto shared = SentryLogHandler::sharedDispatcher();
    EXPECT_EQ(fdn::ShutdownSequence::process().pendingSteps().count(QStringLiteral("SentryLogDispatcher")), 1);
    // Its drain task ends here; the logging thread it ran on goes on for the writers.
    fdn::testing::runTask(shared->shutdown());
    EXPECT_TRUE(fdn::SerialQueue(QStringLiteral("after"), LoggingSupport::LoggingBootstrap::loggingThread()).sync([] {
        return true;
    }));
}

} // namespace
