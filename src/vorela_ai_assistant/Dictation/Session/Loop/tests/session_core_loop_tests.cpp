// The loop reduces one event at a time in arrival order and hands effects to lanes that run
// them later, in order per lane; preemptive effects skip their lane.
#include "DictationSession/tests/session_test_support.h"

#include "Dictation/Session/Loop/session_core_loop.h"
#include "Foundation/testing/run.h"

#include <QThread>
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <thread>

namespace vorela {
namespace {

using namespace session_testing;
using E = SessionEvent;
using F = SessionEffect;

// Records what ran; effects named in `blocked` wait for the gate to open before they end.
struct Recorder
{
    QStringList log;
    QStringList blocked;
    std::optional<fdn::StreamContinuation<int>> gateOpen;
    std::shared_ptr<fdn::AsyncStream<int>> gate;

    Recorder()
    {
        auto [stream, continuation] = fdn::makeStream<int>();
        gate = std::make_shared<fdn::AsyncStream<int>>(std::move(stream));
        gateOpen = continuation;
    }
};

QCoro::Task<void> recordEffect(std::shared_ptr<Recorder> recorder, SessionEffect effect)
{
    const QString text = effect.description();
    recorder->log << text;
    if (recorder->blocked.contains(effect.name())) {
        [[maybe_unused]] auto opened = co_await recorder->gate->next();
        recorder->log << QStringLiteral("end ") + text;
        co_return;
    }
    co_await fdn::yieldTo(fdn::mainExecutor());
    recorder->log << QStringLiteral("end ") + text;
}

std::shared_ptr<EffectLaneDispatcher> recordingDispatcher(const std::shared_ptr<Recorder>& recorder)
{
    return std::make_shared<EffectLaneDispatcher>(
        [recorder](SessionEffect effect) { return recordEffect(recorder, std::move(effect)); });
}

QStringList withoutIds(const QStringList& lines)
{
    QStringList out;
    for (const auto& line : lines)
        out << withNewIds(line);
    return out;
}

class SessionCoreLoopTest : public ::testing::Test
{
protected:
    // The loop keeps no time: runs on this clock only drain posted work.
    fdn::FakeClock clock;
    void TearDown() override { fdn::testing::runUntilIdle(clock); }
};

TEST_F(SessionCoreLoopTest, EffectsRunOnlyAfterSendReturns)
{
    auto recorder = std::make_shared<Recorder>();
    auto loop = SessionCoreLoop::create(SessionPhase::idle(DictationIdleContext::clean()),
                                        recordingDispatcher(recorder), SessionCoreLoop::PhaseChange{});
    loop->send(E::StartRequested{DictationActivationMode::hold, DictationTrigger::hotkey, std::nullopt});
    EXPECT_TRUE(recorder->log.isEmpty());
    ASSERT_TRUE(loop->phase().as<SessionPhase::StartupPhase>());
    fdn::testing::runUntilIdle(clock);
    // The recorder and session lanes interleave; within the session lane the order holds.
    const QStringList log = withoutIds(recorder->log);
    EXPECT_TRUE(log.contains(QStringLiteral("beginPreroll(id=NEW)")));
    EXPECT_LT(log.indexOf(QStringLiteral("end buildRuntime(id=NEW, mode=hold, trigger=hotkey)")),
              log.indexOf(QStringLiteral("launch(id=NEW)")));
}

TEST_F(SessionCoreLoopTest, SendFromThePhaseChangeHandlerWaitsForTheCurrentEffects)
{
    auto recorder = std::make_shared<Recorder>();
    auto dispatcher = recordingDispatcher(recorder);
    std::vector<QString> calls;
    std::weak_ptr<SessionCoreLoop> weak;
    auto loop = SessionCoreLoop::create(SessionPhase::idle(DictationIdleContext::clean()), dispatcher,
                                        [&](const SessionPhase& phase, const std::vector<SessionEffect>& effects) {
        calls.push_back(withNewIds(phase.description()) + QStringLiteral(" / ") + effectTexts(effects));
        if (const auto* startup = phase.as<SessionPhase::StartupPhase>()) {
            auto self = weak.lock();
            self->send(E::CancelRequested{startup->sessionID});
            // Queued only: the start's effects are not handed out yet.
            EXPECT_FALSE(dispatcher->isOpen(EffectLane::recorder()));
            EXPECT_TRUE(self->isProcessing());
        } else {
            // By now every effect of the start has been handed out.
            EXPECT_TRUE(dispatcher->isOpen(EffectLane::recorder()));
        }
    });
    weak = loop;
    loop->send(E::StartRequested{DictationActivationMode::hold, DictationTrigger::hotkey, std::nullopt});
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].toStdString(),
              "starting(mode=hold, id=NEW) / beginPreroll(id=NEW), buildRuntime(id=NEW, "
              "mode=hold, trigger=hotkey), launch(id=NEW)");
    EXPECT_EQ(calls[1].toStdString(),
              "cleaningUp(id=NEW, terminal=clean, pending=nil) / abortLaunch(id=NEW), "
              "teardown(id=NEW, terminal=clean), releaseRecorder(id=NEW)");
    EXPECT_FALSE(loop->isProcessing());
    EXPECT_TRUE(loop->phase().as<SessionPhase::CleaningUpPhase>());
}

TEST_F(SessionCoreLoopTest, IgnoredEventsAreDroppedAndSamePhasesStillReported)
{
    auto recorder = std::make_shared<Recorder>();
    int calls = 0;
    QStringList observed;
    auto loop = SessionCoreLoop::create(recording(), recordingDispatcher(recorder),
                                        [&](const SessionPhase&, const std::vector<SessionEffect>&) { ++calls; });
    loop->setEventObserver([&](const SessionEvent& event) { observed << event.name(); });
    loop->send(E::StopCommitted{idB(), successOutcome(QStringLiteral("late"))});
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(loop->phase(), recording());

    loop->send(E::NoMicSignal{idA()});
    loop->send(E::NoMicSignal{idA()});
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(loop->phase(), recording(true, true));
    EXPECT_TRUE(loop->dispatcher()->openLanes().empty());
    // The observer sees the ignored event as well as the reduced ones, in the order sent.
    EXPECT_EQ(
        observed,
        (QStringList{QStringLiteral("stopCommitted"), QStringLiteral("noMicSignal"), QStringLiteral("noMicSignal")}));
}

TEST_F(SessionCoreLoopTest, AbortSkipsTheQueueAndTheRunningEffectGoesOn)
{
    auto recorder = std::make_shared<Recorder>();
    recorder->blocked << QStringLiteral("buildRuntime");
    auto loop = SessionCoreLoop::create(SessionPhase::idle(DictationIdleContext::clean()),
                                        recordingDispatcher(recorder), SessionCoreLoop::PhaseChange{});
    loop->send(E::StartRequested{DictationActivationMode::hold, DictationTrigger::hotkey, std::nullopt});
    fdn::testing::runUntilIdle(clock);
    const SessionID id = *loop->phase().sessionID();
    const QString buildText =
        F(F::BuildRuntime{id, DictationActivationMode::hold, DictationTrigger::hotkey}).description();
    ASSERT_TRUE(recorder->log.contains(buildText));
    ASSERT_FALSE(recorder->log.contains(QStringLiteral("launch(id=") + id.shortForm() + QLatin1Char(')')));

    // buildRuntime is running on session(id), launch is queued behind it.
    loop->send(E::CancelRequested{id});
    fdn::testing::runUntilIdle(clock);
    const QString sid = id.shortForm();
    EXPECT_TRUE(recorder->log.contains(QStringLiteral("abortLaunch(id=") + sid + QLatin1Char(')')));
    EXPECT_TRUE(recorder->log.contains(QStringLiteral("end teardown(id=") + sid + QStringLiteral(", terminal=clean)")))
        << "the teardown opens a fresh session lane beside the running build";
    EXPECT_TRUE(recorder->log.contains(QStringLiteral("end releaseRecorder(id=") + sid + QLatin1Char(')')));
    EXPECT_FALSE(recorder->log.contains(QStringLiteral("end ") + buildText));

    recorder->gateOpen->yield(1);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(recorder->log.contains(QStringLiteral("end ") + buildText));
    EXPECT_FALSE(recorder->log.contains(QStringLiteral("launch(id=") + sid + QLatin1Char(')')))
        << "the launch queued on the closed lane never runs";
}

TEST_F(SessionCoreLoopTest, EffectsOfOneLaneNeverOverlap)
{
    auto recorder = std::make_shared<Recorder>();
    auto dispatcher = recordingDispatcher(recorder);
    for (int i = 0; i < 5; ++i)
        dispatcher->dispatch(F::ArmTimer{idA(), TimerKey::undo, std::chrono::seconds(i)});
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(recorder->log.size(), 10);
    for (int i = 0; i < 5; ++i) {
        const QString text = F(F::ArmTimer{idA(), TimerKey::undo, std::chrono::seconds(i)}).description();
        EXPECT_EQ(recorder->log[2 * i], text);
        EXPECT_EQ(recorder->log[2 * i + 1], QStringLiteral("end ") + text);
    }
}

QCoro::Task<void> failFirst(std::shared_ptr<QStringList> log, SessionEffect effect)
{
    co_await fdn::yieldTo(fdn::mainExecutor());
    if (effect.as<F::CommitStop>())
        throw std::runtime_error("executor broke its promise");
    *log << effect.description();
}

TEST_F(SessionCoreLoopTest, AThrowingEffectLeavesItsLaneRunning)
{
    auto log = std::make_shared<QStringList>();
    EffectLaneDispatcher dispatcher([log](SessionEffect effect) { return failFirst(log, std::move(effect)); });
    dispatcher.dispatch(F::CommitStop{idA(), DictationStopMethod::shortcut, StopContext::clean, false});
    dispatcher.dispatch(F::Teardown{idA(), DictationIdleContext::clean()});
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(*log, QStringList{QStringLiteral("teardown(id=AAAAAAAA, terminal=clean)")});
}

TEST_F(SessionCoreLoopTest, ClosedLanesReopenForTheNextSession)
{
    auto recorder = std::make_shared<Recorder>();
    auto dispatcher = recordingDispatcher(recorder);
    dispatcher->dispatch(F::Launch{idA()});
    dispatcher->dispatch(F::ArmWatchdog{idA()});
    dispatcher->dispatch(F::BeginPreroll{idA()});
    fdn::testing::runUntilIdle(clock);
    dispatcher->closeLane(EffectLane::session(idA()));
    dispatcher->closeLane(EffectLane::watchdog(idA()));
    dispatcher->closeLane(EffectLane::watchdog(idA())); // a lane that is not open: nothing happens
    EXPECT_FALSE(dispatcher->isOpen(EffectLane::session(idA())));
    EXPECT_TRUE(dispatcher->isOpen(EffectLane::recorder()));

    dispatcher->dispatch(F::Launch{idB()});
    dispatcher->dispatch(F::Launch{idA()}); // a closed key opens a new lane instead of being lost
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(dispatcher->isOpen(EffectLane::session(idB())));
    EXPECT_TRUE(recorder->log.contains(QStringLiteral("end launch(id=BBBBBBBB)")));
    EXPECT_EQ(recorder->log.count(QStringLiteral("end launch(id=AAAAAAAA)")), 2);
}

TEST_F(SessionCoreLoopTest, DestroyingTheDispatcherDropsBufferedEffects)
{
    auto recorder = std::make_shared<Recorder>();
    recorder->blocked << QStringLiteral("launch");
    auto dispatcher = recordingDispatcher(recorder);
    dispatcher->dispatch(F::Launch{idA()});
    dispatcher->dispatch(F::ObserveStreams{idA()});
    dispatcher->dispatch(F::PlaySound{SoundCue::stop});
    dispatcher.reset();
    fdn::testing::runUntilIdle(clock);
    recorder->gateOpen->yield(1);
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(recorder->log.contains(QStringLiteral("observeStreams(id=AAAAAAAA)")));
    EXPECT_FALSE(recorder->log.contains(QStringLiteral("playSound(stop)")));
}

TEST_F(SessionCoreLoopTest, TheLoopIsDestroyedOnTheMainThread)
{
    struct Probe
    {
        QThread** destroyedOn;
        ~Probe() { *destroyedOn = QThread::currentThread(); }
    };
    QThread* destroyedOn = nullptr;
    auto probe = std::make_shared<Probe>(Probe{&destroyedOn});
    auto loop = SessionCoreLoop::create(
        SessionPhase::idle(DictationIdleContext::clean()),
        std::make_shared<EffectLaneDispatcher>([](SessionEffect) -> QCoro::Task<void> { co_return; }),
        [probe](const SessionPhase&, const std::vector<SessionEffect>&) {});
    probe.reset();
    destroyedOn = nullptr;
    std::thread elsewhere([held = std::move(loop)]() mutable { held.reset(); });
    elsewhere.join();
    EXPECT_EQ(destroyedOn, nullptr);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(destroyedOn, QThread::currentThread());
}

} // namespace
} // namespace vorela
