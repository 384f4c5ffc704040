// Random event sequences against the real loop and lanes, with an executor double that reports
// back as the session executors do: every sequence ends idle with no session lane left open.
#include "DictationSession/tests/session_test_support.h"

#include "Dictation/Session/Loop/session_core_loop.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <random>

namespace vorela {
namespace {

using namespace session_testing;
using E = SessionEvent;
using F = SessionEffect;

struct Script
{
    std::mt19937 random;
    std::shared_ptr<SessionCoreLoop> loop;
    std::weak_ptr<EffectLaneDispatcher> dispatcher;
    std::vector<std::pair<SessionID, TimerKey>> armedTimers;
    QStringList history;
    bool inSend = false;
    bool effectStartedInsideSend = false;
    bool effectOffMainThread = false;

    explicit Script(unsigned seed) : random(seed) {}

    bool chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; }
    template<typename T>
    const T& pick(const std::vector<T>& from)
    {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
    }

    void send(SessionEvent event)
    {
        history << event.description();
        inSend = true;
        loop->send(std::move(event));
        inSend = false;
    }

    StopOutcomeValue randomOutcome()
    {
        StopOutcomeValue outcome;
        const std::vector<TranscriptionOutcome> transcriptions{
            TranscriptionOutcome::success(QStringLiteral("some words")), TranscriptionOutcome::success(QString()),
            TranscriptionOutcome::userSilence(), TranscriptionOutcome::sttTimeout(),
            TranscriptionOutcome::sttError(SessionErrorValue(QStringLiteral("stt")))};
        outcome.transcriptionOutcome = pick(transcriptions);
        const std::vector<DictationIdleContext> contexts{
            DictationIdleContext::clean(), DictationIdleContext::copyOffer(),
            DictationIdleContext::secureInputBlocked(), DictationIdleContext::clipboardFallback()};
        outcome.idleContext = pick(contexts);
        outcome.didInsertText = chance(50);
        if (chance(50))
            outcome.targetBundleId = QStringLiteral("org.gnome.TextEditor");
        return outcome;
    }

    // What the executors report after the effect ran, in a later turn.
    void report(const SessionEffect& effect)
    {
        if (const auto* e = effect.as<F::Launch>()) {
            if (chance(80))
                send(E::LaunchSucceeded{e->id, chance(70)});
            else if (chance(50))
                send(E::LaunchFailed{e->id, StartupFailure::of(StartupFailure::Kind::permissionDenied)});
            else
                send(E::CancelRequested{e->id});
        } else if (const auto* commit = effect.as<F::CommitStop>()) {
            if (chance(85))
                send(E::StopCommitted{commit->id, randomOutcome()});
            else
                send(E::StopWedged{commit->id, chance(50)});
        } else if (const auto* arm = effect.as<F::ArmTimer>()) {
            armedTimers.emplace_back(arm->id, arm->key);
        } else if (const auto* cancel = effect.as<F::CancelTimer>()) {
            std::erase(armedTimers, std::pair{cancel->id, cancel->key});
        } else if (const auto* teardown = effect.as<F::Teardown>()) {
            // As the teardown executor does: close the session's lanes, then report.
            if (auto lanes = dispatcher.lock()) {
                lanes->closeLane(EffectLane::session(teardown->id));
                lanes->closeLane(EffectLane::watchdog(teardown->id));
            }
            send(E::TeardownComplete{teardown->id});
        }
    }

    void fireTimer()
    {
        if (armedTimers.empty())
            return;
        const auto index = std::uniform_int_distribution<std::size_t>(0, armedTimers.size() - 1)(random);
        const auto [id, key] = armedTimers[index];
        armedTimers.erase(armedTimers.begin() + static_cast<std::ptrdiff_t>(index));
        send(E::TimerFired{id, key});
    }

    // One request or report of the orchestrator or the streams, for the current session or
    // sometimes for a stale one.
    void randomEvent()
    {
        const std::optional<SessionID> current = loop->phase().sessionID();
        const SessionID id = current && chance(90) ? *current : SessionID::make();
        const auto mode = chance(50) ? DictationActivationMode::hold : DictationActivationMode::handsFree;
        const auto trigger = chance(50) ? DictationTrigger::click : DictationTrigger::hotkey;
        const double duration = std::uniform_real_distribution<double>(0.0, 0.6)(random);
        switch (std::uniform_int_distribution<int>(0, 15)(random)) {
        case 0:
        case 1: {
            std::optional<SessionStartBlock> block;
            if (chance(20))
                block = pick(allSessionStartBlocks());
            send(E::StartRequested{mode, trigger, block});
            break;
        }
        case 2:
            send(E::StopRequested{id, chance(50) ? DictationStopMethod::stopButton : DictationStopMethod::shortcut,
                                  duration});
            break;
        case 3:
            send(E::TranscribeOnlyRequested{id});
            break;
        case 4:
            send(E::HoldReleased{id, duration, chance(50)});
            break;
        case 5:
            send(E::HandsFreeActivated{id});
            break;
        case 6:
            send(E::CancelRequested{id});
            break;
        case 7:
            send(E::UndoRequested{id});
            break;
        case 8:
        case 9:
            fireTimer();
            break;
        case 10:
            send(E::MicDisconnected{id});
            break;
        case 11:
            send(chance(50) ? SessionEvent(E::NoMicSignal{id}) : SessionEvent(E::MicSignalRestored{id}));
            break;
        case 12:
            send(E::ManagerFailed{id, RuntimeFailure::of(RuntimeFailure::Kind::microphoneInterrupted)});
            break;
        case 13:
            send(E::AuthUserChanged{});
            break;
        case 14:
            send(E::RetryRequested{QUuid::createUuid()});
            break;
        default:
            send(E::RuntimeMissing{id});
            break;
        }
    }
};

QCoro::Task<void> scriptedExecute(std::shared_ptr<Script> script, SessionEffect effect)
{
    if (script->inSend)
        script->effectStartedInsideSend = true;
    if (!fdn::mainExecutor().isCurrent())
        script->effectOffMainThread = true;
    // Executors report in later turns of the main thread.
    co_await fdn::yieldTo(fdn::mainExecutor());
    script->report(effect);
}

bool onlySharedLanesOpen(const EffectLaneDispatcher& dispatcher)
{
    for (const auto& lane : dispatcher.openLanes()) {
        if (lane.kind == EffectLane::Kind::session || lane.kind == EffectLane::Kind::watchdog)
            return false;
    }
    return true;
}

TEST(SessionPropertyTest, RandomSequencesEndIdleWithLanesClosed)
{
    constexpr unsigned sequences = 10000;
    // Timers are scripted: runs on this clock only drain posted work.
    fdn::FakeClock clock;
    for (unsigned seed = 1; seed <= sequences; ++seed) {
        auto script = std::make_shared<Script>(seed);
        auto dispatcher = std::make_shared<EffectLaneDispatcher>(
            [weak = std::weak_ptr<Script>(script)](SessionEffect effect) -> QCoro::Task<void> {
                auto held = weak.lock();
                if (!held)
                    return []() -> QCoro::Task<void> { co_return; }();
                return scriptedExecute(std::move(held), std::move(effect));
            });
        script->dispatcher = dispatcher;
        bool missingTeardown = false;
        script->loop = SessionCoreLoop::create(
            SessionPhase::idle(DictationIdleContext::clean()), dispatcher,
            [&missingTeardown, weak = std::weak_ptr<Script>(script), previous = std::optional<SessionID>()](
                const SessionPhase& phase, const std::vector<SessionEffect>& effects) mutable {
            // Every entry into clean-up tears its session down and releases the recorder.
            const auto* cleaning = phase.as<SessionPhase::CleaningUpPhase>();
            if (cleaning && previous != cleaning->sessionID) {
                bool teardown = false;
                bool release = false;
                for (const auto& effect : effects) {
                    if (const auto* t = effect.as<F::Teardown>())
                        teardown = teardown || (t->id == cleaning->sessionID && t->terminal == cleaning->terminal);
                    if (const auto* r = effect.as<F::ReleaseRecorder>())
                        release = release || r->id == cleaning->sessionID;
                }
                missingTeardown = missingTeardown || !teardown || !release;
            }
            previous = cleaning ? std::optional<SessionID>(cleaning->sessionID) : std::nullopt;
            (void)phase.projectedState();
            });

        const int steps = std::uniform_int_distribution<int>(1, 25)(script->random);
        for (int step = 0; step < steps; ++step) {
            script->randomEvent();
            const int turns = std::uniform_int_distribution<int>(0, 3)(script->random);
            for (int turn = 0; turn < turns; ++turn)
                fdn::mainExecutor().runPending();
        }
        // The user gives up: cancel whatever runs and let every timer run out.
        for (int round = 0; round < 20; ++round) {
            fdn::testing::runUntilIdle(clock);
            if (script->loop->phase().as<SessionPhase::Idle>())
                break;
            if (const auto id = script->loop->phase().sessionID())
                script->send(E::CancelRequested{*id});
            fdn::testing::runUntilIdle(clock);
            while (!script->armedTimers.empty()) {
                script->fireTimer();
                fdn::testing::runUntilIdle(clock);
            }
        }
        fdn::testing::runUntilIdle(clock);

        const auto trace = [&] {
            return "seed " + std::to_string(seed) + ": " + script->history.join(QStringLiteral(" ; ")).toStdString();
        };
        ASSERT_TRUE(script->loop->phase().as<SessionPhase::Idle>())
            << script->loop->phase().description().toStdString() << " after " << trace();
        ASSERT_TRUE(onlySharedLanesOpen(*dispatcher)) << trace();
        ASSERT_FALSE(missingTeardown) << trace();
        ASSERT_FALSE(script->effectStartedInsideSend) << trace();
        ASSERT_FALSE(script->effectOffMainThread) << trace();
        script->loop.reset();
    }
}

} // namespace
} // namespace vorela
