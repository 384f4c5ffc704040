#include "Foundation/shutdown.h"

#include "Foundation/oneshot.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>

namespace fdn {
namespace {

using fdn::testing::runUntilIdle;

// Steps that each wait until the test lets them end, noting when they start and end.
class HeldSteps
{
public:
    ShutdownSequence::Step step(const QString& name)
    {
        OneShot<bool> release;
        m_releases.emplace(name, release);
        return [this, name, release] { return hold(name, release); };
    }
    void release(const QString& name) { m_releases.at(name).resolve(true); }
    QStringList events;

private:
    // The texts are made outside the coroutine: QStringLiteral miscompiles in some bodies.
    void note(const char* what, const QString& name)
    {
        events.append(QString::fromUtf8(what) + QLatin1Char(' ') + name);
    }
    QCoro::Task<void> hold(QString name, OneShot<bool> release)
    {
        note("start", name);
        co_await release.wait();
        note("end", name);
    }

    std::map<QString, OneShot<bool>> m_releases;
};

QCoro::Task<void> runAndNote(ShutdownSequence& sequence, std::shared_ptr<bool> ended, Clock& clock = defaultClock())
{
    co_await sequence.run(clock);
    *ended = true;
}

TEST(ShutdownSequence, AwaitsEachStepBeforeStartingTheNextByStageThenLatestFirst)
{
    fdn::FakeClock clock;
    ShutdownSequence sequence;
    HeldSteps steps;
    sequence.add(ShutdownStage::crashReporting, QStringLiteral("transport"), steps.step(QStringLiteral("transport")));
    sequence.add(ShutdownStage::telemetry, QStringLiteral("telemetry"), steps.step(QStringLiteral("telemetry")));
    sequence.add(ShutdownStage::platform, QStringLiteral("keyboard"), steps.step(QStringLiteral("keyboard")));
    sequence.add(ShutdownStage::crashReporting, QStringLiteral("collection"), steps.step(QStringLiteral("collection")));
    EXPECT_EQ(sequence.pendingSteps(),
              (QStringList{QStringLiteral("telemetry"), QStringLiteral("collection"), QStringLiteral("transport"),
                           QStringLiteral("keyboard")}));

    const auto ended = std::make_shared<bool>(false);
    const QCoro::Task<void> running = runAndNote(sequence, ended);
    for (const char* name : {"telemetry", "collection", "transport", "keyboard"}) {
        runUntilIdle(clock);
        EXPECT_EQ(steps.events.last(), QStringLiteral("start ") + QString::fromUtf8(name));
        EXPECT_FALSE(*ended);
        steps.release(QString::fromUtf8(name));
    }
    runUntilIdle(clock);

    EXPECT_TRUE(*ended);
    EXPECT_EQ(steps.events,
              (QStringList{"start telemetry", "end telemetry", "start collection", "end collection", "start transport",
                           "end transport", "start keyboard", "end keyboard"}));
    EXPECT_TRUE(sequence.pendingSteps().isEmpty());
}

QCoro::Task<void> failingStep()
{
    throw std::runtime_error("socket gone");
    co_return;
}

TEST(ShutdownSequence, AFailingStepDoesNotStopTheOthersAndStepsRunOnce)
{
    fdn::FakeClock clock;
    ShutdownSequence sequence;
    int runs = 0;
    sequence.add(ShutdownStage::features, QStringLiteral("failing"), [] { return failingStep(); });
    sequence.add(ShutdownStage::platform, QStringLiteral("counted"), [&runs]() -> QCoro::Task<void> {
        ++runs;
        co_return;
    });
    // Added while the sequence runs: still runs.
    ShutdownSequence::Step late = [&runs]() -> QCoro::Task<void> {
        runs += 10;
        co_return;
    };
    const QString lateName = QStringLiteral("late");
    sequence.add(ShutdownStage::telemetry, QStringLiteral("adding"),
                 [&sequence, &late, &lateName]() -> QCoro::Task<void> {
                     sequence.add(ShutdownStage::logForwarding, lateName, late);
                     co_return;
                 });

    fdn::testing::runTask(sequence.run(), clock);
    EXPECT_EQ(runs, 11);
    fdn::testing::runTask(sequence.run(), clock);
    EXPECT_EQ(runs, 11);
}

// A step that never ends (its work sits in a queue that cannot run) holds the later ones for
// the bound at most, and is left running.
TEST(ShutdownSequence, AStepStillRunningAfterTheBoundIsLeftToEndOnItsOwn)
{
    fdn::FakeClock clock;
    ShutdownSequence sequence;
    HeldSteps steps;
    sequence.add(ShutdownStage::features, QStringLiteral("stuck"), steps.step(QStringLiteral("stuck")));
    sequence.add(ShutdownStage::databases, QStringLiteral("database"), steps.step(QStringLiteral("database")));

    const auto ended = std::make_shared<bool>(false);
    const QCoro::Task<void> running = runAndNote(sequence, ended, clock);
    runUntilIdle(clock);
    clock.advance(ShutdownSequence::stepBound - std::chrono::milliseconds(1));
    runUntilIdle(clock);
    EXPECT_EQ(steps.events, QStringList{"start stuck"}) << "the step is awaited within the bound";
    clock.advance(std::chrono::milliseconds(1));
    runUntilIdle(clock);
    EXPECT_EQ(steps.events, (QStringList{"start stuck", "start database"}));
    steps.release(QStringLiteral("database"));
    runUntilIdle(clock);
    EXPECT_TRUE(*ended);

    steps.release(QStringLiteral("stuck"));
    runUntilIdle(clock);
    EXPECT_EQ(steps.events.last(), QStringLiteral("end stuck")) << "the step left behind still ends";
}

} // namespace
} // namespace fdn
