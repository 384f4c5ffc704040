#include "DictationSession/dictation_startup_trace.h"

#include "Foundation/fake_clock.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace vorela {
namespace {

using namespace std::chrono_literals;

class DictationStartupTraceTest : public ::testing::Test
{
protected:
    void TearDown() override { DictationStartupTrace::clearCurrent(); }

    fdn::FakeClock clock{QDateTime(QDate(2026, 12, 20), QTime(0, 30), Qt::UTC)};
};

TEST_F(DictationStartupTraceTest, AFreshTraceRendersItsOriginAtZero)
{
    DictationStartupTrace trace(QStringLiteral("processor.eventReceived"), clock);
    clock.advance(7ms);
    EXPECT_EQ(trace.complete(QStringLiteral("recording_live")).toStdString(),
              std::string("DictationStartupTrace origin=processor.eventReceived outcome=recording_live total=7.0ms\n"
                          "     +0.0ms               processor.eventReceived"));
}

TEST_F(DictationStartupTraceTest, RendersPointsAndSpansByOffset)
{
    DictationStartupTrace trace(QStringLiteral("coordinator.entry"), clock);
    clock.advance(1500us);
    trace.beginSpan(QStringLiteral("record.recorderStart"));
    clock.advance(2700us);
    trace.mark(QStringLiteral("factory.entry"));
    trace.endSpan(QStringLiteral("record.recorderStart"));
    trace.record(QStringLiteral("system.eventDelivery"), trace.startedAt().addMSecs(-12));
    clock.advance(1234567us);
    trace.mark(QStringLiteral("startup.recordingLive"));
    EXPECT_EQ(trace.complete(QStringLiteral("recording_live")).toStdString(),
              std::string("DictationStartupTrace origin=coordinator.entry outcome=recording_live total=1238.0ms\n"
                          "    -12.0ms               system.eventDelivery\n"
                          "     +0.0ms               coordinator.entry\n"
                          "     +1.5ms [     2.7ms]  record.recorderStart\n"
                          "     +4.0ms               factory.entry\n"
                          "  +1238.0ms               startup.recordingLive"));
}

TEST_F(DictationStartupTraceTest, RecordsBeforeTheStartAreNegative)
{
    DictationStartupTrace trace(QStringLiteral("o"), clock);
    // Calendar times carry milliseconds; a point 12.34 ms early is kept to the millisecond.
    trace.record(QStringLiteral("early"), trace.startedAt().addMSecs(-12));
    EXPECT_EQ(trace.entries().back().offset, -0.012);
    EXPECT_EQ(trace.complete(QStringLiteral("x")).split(u'\n').at(1).toStdString(), "    -12.0ms               early");
}

TEST_F(DictationStartupTraceTest, ASpanBegunTwiceEndsOnceFromItsSecondStart)
{
    DictationStartupTrace trace(QStringLiteral("o"), clock);
    trace.beginSpan(QStringLiteral("s"));
    clock.advance(10ms);
    trace.beginSpan(QStringLiteral("s"));
    clock.advance(5ms);
    trace.endSpan(QStringLiteral("s"));
    trace.endSpan(QStringLiteral("s"));
    trace.endSpan(QStringLiteral("never"));
    const auto entries = trace.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1], (DictationStartupTrace::Entry{QStringLiteral("s"), 0.010, 0.005}));
}

TEST_F(DictationStartupTraceTest, MarksAreWholeMillisecondsAndTiesKeepTheirOrder)
{
    DictationStartupTrace trace(QStringLiteral("o"), clock);
    clock.advance(3900us);
    trace.mark(QStringLiteral("b"));
    trace.mark(QStringLiteral("a"));
    trace.record(QStringLiteral("c"), trace.startedAt().addMSecs(3));
    EXPECT_EQ(trace.entries()[1].offset, 0.003);
    EXPECT_TRUE(trace.complete(QStringLiteral("x"))
                    .endsWith(QStringLiteral("     +3.0ms               b\n"
                                             "     +3.0ms               a\n"
                                             "     +3.0ms               c")));
}

TEST_F(DictationStartupTraceTest, CompleteRendersAnewAndChangesNothing)
{
    DictationStartupTrace trace(QStringLiteral("o"), clock);
    const QString first = trace.complete(QStringLiteral("recording_live"));
    EXPECT_EQ(trace.complete(QStringLiteral("recording_live")), first);
    trace.mark(QStringLiteral("later"));
    const QString second = trace.complete(QStringLiteral("recording_live"));
    EXPECT_TRUE(second.endsWith(QStringLiteral("later")));
    EXPECT_FALSE(second.endsWith(u'\n'));
    EXPECT_EQ(trace.entries().size(), 2u);
}

TEST_F(DictationStartupTraceTest, AdoptsAPendingTraceOnlyWhileItIsYoung)
{
    struct Case
    {
        std::chrono::milliseconds age;
        bool adopts;
    };
    for (const Case c : {Case{0ms, true}, Case{1999ms, true}, Case{2000ms, false}, Case{5000ms, false}}) {
        SCOPED_TRACE(c.age.count());
        auto pending = std::make_shared<DictationStartupTrace>(QStringLiteral("processor.eventReceived"), clock);
        DictationStartupTrace::setCurrent(pending);
        clock.advance(c.age);
        const auto adopted = DictationStartupTrace::adoptOrStart(QStringLiteral("coordinator.entry"), 2.0, clock);
        EXPECT_EQ(adopted == pending, c.adopts);
        EXPECT_EQ(DictationStartupTrace::current(), adopted);
        EXPECT_TRUE(adopted->adopted());
        EXPECT_EQ(pending->adopted(), c.adopts);
        EXPECT_EQ(adopted->origin(),
                  c.adopts ? QStringLiteral("processor.eventReceived") : QStringLiteral("coordinator.entry"));
    }
    DictationStartupTrace::clearCurrent();
    EXPECT_EQ(DictationStartupTrace::adoptOrStart(QStringLiteral("coordinator.entry"), 2.0, clock)->origin(),
              QStringLiteral("coordinator.entry"));
}

TEST_F(DictationStartupTraceTest, APendingTraceOfAnotherClockIsNotAdoptedNorAgedByItsGoneClock)
{
    {
        fdn::FakeClock gone;
        DictationStartupTrace::setCurrent(std::make_shared<DictationStartupTrace>(QStringLiteral("stale"), gone));
    }
    const auto trace = DictationStartupTrace::adoptOrStart(QStringLiteral("coordinator.entry"), 2.0, clock);
    EXPECT_EQ(trace->origin(), QStringLiteral("coordinator.entry"));
    EXPECT_EQ(DictationStartupTrace::current(), trace);
    DictationStartupTrace::clearCurrent();
}

TEST_F(DictationStartupTraceTest, OnlyTheUnadoptedPendingTraceIsCleared)
{
    auto first = std::make_shared<DictationStartupTrace>(QStringLiteral("a"), clock);
    auto second = std::make_shared<DictationStartupTrace>(QStringLiteral("b"), clock);
    DictationStartupTrace::setCurrent(second);
    DictationStartupTrace::clearCurrentIfUnadopted(first);
    EXPECT_EQ(DictationStartupTrace::current(), second);

    second->setAdopted(true);
    DictationStartupTrace::clearCurrentIfUnadopted(second);
    EXPECT_EQ(DictationStartupTrace::current(), second);

    second->setAdopted(false);
    DictationStartupTrace::clearCurrentIfUnadopted(second);
    EXPECT_FALSE(DictationStartupTrace::current());
}

TEST_F(DictationStartupTraceTest, ThreadsAddToOneTraceWithoutLoss)
{
    DictationStartupTrace trace(QStringLiteral("o"), clock);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&trace, t] {
            for (int i = 0; i < 500; ++i) {
                const QString label = QStringLiteral("t%1.%2").arg(t).arg(i);
                trace.beginSpan(label);
                trace.mark(label);
                trace.endSpan(label);
                (void)DictationStartupTrace::current();
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(trace.entries().size(), 1u + 4 * 500 * 2);
}

TEST(ParkBenchTimerTest, ElapsedCountsSleepAndTruncatesToMilliseconds)
{
    fdn::FakeClock clock;
    const ParkBenchTimer timer = ParkBenchTimer::started(QStringLiteral("effect.launch"), clock);
    clock.advance(1999us);
    EXPECT_EQ(timer.elapsedMilliseconds(clock), 1);
    clock.simulateSystemSleep(30s);
    EXPECT_EQ(timer.elapsedMilliseconds(clock), 30001);
    EXPECT_EQ(timer.elapsed(clock), 30s + 1999us);
    EXPECT_EQ(timer.label, QStringLiteral("effect.launch"));
}

} // namespace
} // namespace vorela
