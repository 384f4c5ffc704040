#include "Telemetry/CrashReporting/crashlytics_service.h"

#include "Foundation/log.h"
#include "Foundation/shutdown.h"
#include "Foundation/task.h"
#include "Foundation/testing/run.h"
#include "OnlineServices/CrashReporting/testing/fake_crashlytics_client.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vorela {
namespace {

using fdn::testing::runUntilIdle;
using Platform::FakeCrashlyticsClient;

QThread* mainThread()
{
    return QCoreApplication::instance()->thread();
}

QCoro::Task<void> awaitEnd(fdn::TaskHandle<void> task)
{
    co_await task.value();
}

struct LoggedLine
{
    QString label;
    fdn::LogLevel level;
    QString message;
};

// Keeps every line of the loggers made while it is installed.
class CapturedLines
{
public:
    CapturedLines()
    {
        fdn::LoggingSystem::resetForTesting();
        fdn::LoggingSystem::bootstrap(
            [lines = m_lines](const QString& label) { return std::make_unique<Handler>(label, lines); });
    }
    ~CapturedLines() { fdn::LoggingSystem::resetForTesting(); }
    std::vector<LoggedLine> lines() const
    {
        std::lock_guard lock(m_lines->mutex);
        return m_lines->lines;
    }

private:
    struct Lines
    {
        std::mutex mutex;
        std::vector<LoggedLine> lines;
    };
    class Handler final : public fdn::LogHandler
    {
    public:
        Handler(QString label, std::shared_ptr<Lines> lines)
            : fdn::LogHandler(fdn::LogLevel::trace)
            , m_label(std::move(label))
            , m_lines(std::move(lines))
        {
        }
        void log(fdn::LogLevel level, const QString& message, const fdn::LogMetadata&, const QString&, const char*,
                 const char*, int) override
        {
            std::lock_guard lock(m_lines->mutex);
            m_lines->lines.push_back({m_label, level, message});
        }

    private:
        QString m_label;
        std::shared_ptr<Lines> m_lines;
    };
    std::shared_ptr<Lines> m_lines = std::make_shared<Lines>();
};

class CrashlyticsServiceTest : public ::testing::Test
{
protected:
    // Started the way the start-up plug-in does it: a main-thread task nobody waits for.
    fdn::TaskHandle<void> startInBackground(CrashlyticsService& target)
    {
        return fdn::spawn(fdn::mainExecutor(), [&target] { return target.start(); });
    }

    std::shared_ptr<FakeCrashlyticsClient> client = std::make_shared<FakeCrashlyticsClient>();
    CrashlyticsService service{client};
};

TEST_F(CrashlyticsServiceTest, MakingTheServiceSwitchesCollectionOnAndAsksNothingElse)
{
    EXPECT_EQ(client->collectionSwitches(), std::vector<bool>{true});
    EXPECT_EQ(client->checkCount(), 0);
    EXPECT_EQ(client->sendCount(), 0);
    EXPECT_EQ(&service.crashlytics(), client.get());
}

struct AnswerCase
{
    const char* name;
    bool answeredInsideTheCall;
    bool hasUnsentReports;
    int expectedSends;
};

class CrashlyticsAnswerTest : public CrashlyticsServiceTest, public ::testing::WithParamInterface<AnswerCase>
{
};

TEST_P(CrashlyticsAnswerTest, SendsOnlyWhenTheClientHasUnsentReports)
{
    const AnswerCase& c = GetParam();
    if (c.answeredInsideTheCall)
        client->setImmediateAnswer(c.hasUnsentReports);

    const auto task = startInBackground(service);
    runUntilIdle();
    EXPECT_EQ(client->checkCount(), 1);
    if (!c.answeredInsideTheCall) {
        EXPECT_EQ(client->answerChecks(c.hasUnsentReports), 1);
    }
    runUntilIdle();

    EXPECT_TRUE(task.isFinished());
    EXPECT_EQ(client->checkCount(), 1);
    EXPECT_EQ(client->sendCount(), c.expectedSends);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, CrashlyticsAnswerTest,
    ::testing::Values(AnswerCase{"yesInsideTheCall", true, true, 1}, AnswerCase{"noInsideTheCall", true, false, 0},
                      AnswerCase{"yesLater", false, true, 1}, AnswerCase{"noLater", false, false, 0}),
    [](const ::testing::TestParamInfo<AnswerCase>& param) { return std::string(param.param.name); });

TEST_F(CrashlyticsServiceTest, WaitsForTheCheckWithoutBlockingAndSendsOnTheMainThread)
{
    const auto task = startInBackground(service);
    runUntilIdle();
    ASSERT_EQ(client->checkCount(), 1);
    EXPECT_EQ(client->lastCheckThread(), mainThread());
    EXPECT_FALSE(task.isFinished());

    // The client answers on a thread of its own; that only wakes the main-thread task.
    std::thread([this] { client->answerChecks(true); }).join();
    EXPECT_EQ(client->sendCount(), 0);
    runUntilIdle();

    EXPECT_TRUE(task.isFinished());
    EXPECT_EQ(client->sendCount(), 1);
    EXPECT_EQ(client->lastSendThread(), mainThread());
}

TEST_F(CrashlyticsServiceTest, StartedOffTheMainThreadItChecksAndSendsOnTheMainThread)
{
    client->setImmediateAnswer(true);
    fdn::EventLoopThread worker(QStringLiteral("crashlytics-test-worker"));
    const auto task = fdn::spawn(worker.executor(), [this] { return service.start(); });

    fdn::testing::runTask(awaitEnd(task));

    EXPECT_EQ(client->lastCheckThread(), mainThread());
    EXPECT_EQ(client->lastSendThread(), mainThread());
    EXPECT_EQ(client->sendCount(), 1);
}

TEST_F(CrashlyticsServiceTest, OnlyTheFirstAnswerCounts)
{
    const auto task = startInBackground(service);
    runUntilIdle();
    auto checks = client->takeChecks();
    ASSERT_EQ(checks.size(), 1u);

    checks.front()(false);
    checks.front()(true);
    checks.front()(true);
    runUntilIdle();

    EXPECT_TRUE(task.isFinished());
    EXPECT_EQ(client->sendCount(), 0);
}

TEST_F(CrashlyticsServiceTest, ACheckDroppedWithoutAnAnswerEndsTheTaskWithoutSending)
{
    const auto task = startInBackground(service);
    runUntilIdle();
    ASSERT_EQ(client->checkCount(), 1);

    client->dropChecks();
    runUntilIdle();

    EXPECT_TRUE(task.isFinished());
    EXPECT_EQ(client->sendCount(), 0);
}

TEST_F(CrashlyticsServiceTest, AnUnansweredCheckIsLoggedAsAWarningUnderTheServiceLabel)
{
    const CapturedLines logs;
    CrashlyticsService logged(client);
    const auto task = startInBackground(logged);
    runUntilIdle();
    client->dropChecks();
    runUntilIdle();

    ASSERT_TRUE(task.isFinished());
    const std::vector<LoggedLine> lines = logs.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].label.toStdString(), "com.vorela.ai-assistant.CrashlyticsService");
    EXPECT_EQ(lines[0].level, fdn::LogLevel::warning);
    EXPECT_EQ(lines[0].message.toStdString(), "The unsent crash report check ended without an answer");
}

TEST_F(CrashlyticsServiceTest, ShutdownCancelsACheckStillWaitingAndWaitsForIt)
{
    const auto task = startInBackground(service);
    runUntilIdle();
    ASSERT_EQ(client->checkCount(), 1);

    fdn::testing::runTask(service.shutdown());
    runUntilIdle();
    EXPECT_TRUE(task.isFinished());

    // The client's late answer and a later start change nothing.
    EXPECT_EQ(client->answerChecks(true), 1);
    fdn::testing::runTask(service.start());
    runUntilIdle();
    EXPECT_EQ(client->sendCount(), 0);
    EXPECT_EQ(client->checkCount(), 1);
}

TEST_F(CrashlyticsServiceTest, AServiceEndingWhileItsCheckWaitsCancelsTheCheck)
{
    auto shortLived = std::make_unique<CrashlyticsService>(client);
    const auto task = startInBackground(*shortLived);
    runUntilIdle();
    shortLived.reset();
    runUntilIdle();
    EXPECT_TRUE(task.isFinished());

    client->answerChecks(true);
    runUntilIdle();
    EXPECT_EQ(client->sendCount(), 0);
}

} // namespace
} // namespace vorela
