// A thousand random dictations down the whole road on a fake clock: requests of the user, audio,
// device loss, a silent microphone, a change of user, failing managers and time passing, drawn
// from one weighted table. After each sequence every launch has ended in exactly one outcome,
// every commit in at most one stopCommitted (none once it was superseded), every session in
// exactly one teardownComplete, and nothing of any session is left.
#include "Dictation/Session/Executors/testing/dictation_road.h"

#include "Dictation/Contracts/Manager/testing/fake_session_manager.h"
#include "Dictation/Input/Recording/record_session.h"
#include "Dictation/Input/Recording/tests/record_session_test_support.h"

#include "Foundation/testing/run.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <random>

namespace vorela {
namespace {

using namespace dictation_testing;
using namespace std::chrono_literals;
using E = SessionEvent;
using F = SessionEffect;
using record_testing::FeedingAudioRecorder;

struct Soak
{
    Soak(unsigned seed, fdn::FakeClock& clock) : random(seed), clock(clock) {}

    std::mt19937 random;
    fdn::FakeClock& clock;
    std::vector<std::shared_ptr<FeedingAudioRecorder>> recorders;
    std::shared_ptr<DictationRoad> road;
    // The next chunk's index on the recording's time line, per recorder and its start count.
    std::map<FeedingAudioRecorder*, std::pair<std::size_t, int>> timeline;
    QStringList history;

    bool chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; }
    double uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); }

    // The session the loop is on, or now and then one it has never heard of.
    SessionID target()
    {
        const auto current = road->phase().sessionID();
        return current && chance(90) ? *current : SessionID::make();
    }
    DictationActivationMode mode()
    {
        return chance(50) ? DictationActivationMode::hold : DictationActivationMode::handsFree;
    }
    DictationTrigger trigger() { return chance(50) ? DictationTrigger::hotkey : DictationTrigger::click; }

    // Chunks of each recorder's time line to every recorder made (only the one a session
    // records from has a subscriber); `level` 0 is the digital silence of a dead microphone.
    void deliver(int chunks, float level)
    {
        for (const auto& recorder : recorders) {
            auto& [next, starts] = timeline[recorder.get()];
            if (starts != int(recorder->starts.size())) {
                next = 0;
                starts = int(recorder->starts.size());
            }
            for (int i = 0; i < chunks; ++i, ++next)
                recorder->deliver(record_testing::chunkAt(int(next), level, level > 0));
        }
    }

    void loseDevice()
    {
        for (const auto& recorder : recorders) {
            if (recorder->current)
                recorder->sendDeviceChange(
                    AudioRecordingKit::DeviceChangeEvent::deviceDisconnected(*recorder->current));
        }
    }

    // Lets every held start and stop of recording go on.
    void releaseHeld()
    {
        for (const auto& manager : road->liveManagers()) {
            manager->release(FakeSessionManager::Operation::startRecording);
            manager->release(FakeSessionManager::Operation::stopRecording);
        }
    }

    void holdStop()
    {
        const auto current = road->phase().sessionID();
        if (auto manager = current ? road->managerOf(*current) : nullptr) {
            // A new hold would strand a stop already held (the double keeps one gate).
            manager->release(FakeSessionManager::Operation::stopRecording);
            manager->block(FakeSessionManager::Operation::stopRecording);
        }
    }

    void failManager()
    {
        const std::vector<std::function<void()>> failures{
            // The next launch's start of recording fails.
            [&] {
            road->failNextStart(std::make_exception_ptr(DictationSessionError::recordingStartFailed(
                std::make_exception_ptr(RecordSessionError::audioHardwareFailure(-1)))));
            },
            // The running manager reports a failure on its state stream.
            [&] {
            const auto current = road->phase().sessionID();
            if (auto manager = current ? road->managerOf(*current) : nullptr)
                manager->pushState(DictationSessionManagerState::failed(SessionErrorValue(QStringLiteral("boom"))));
        },
            // The running manager's stop fails.
            [&] {
            const auto current = road->phase().sessionID();
            if (auto manager = current ? road->managerOf(*current) : nullptr)
                manager->fail(FakeSessionManager::Operation::stopRecording,
                              std::make_exception_ptr(DictationSessionError::finalTranscriptionFailed(
                                  std::make_exception_ptr(std::runtime_error("transcription")))));
            },
            };
        failures[std::uniform_int_distribution<std::size_t>(0, failures.size() - 1)(random)]();
    }
};

struct Action
{
    const char* name;
    int weight;
    void (*run)(Soak&);
};

const std::vector<Action>& actions()
{
    static const std::vector<Action> table{
        {"start", 12,
         [](Soak& s) {
        s.road->request(E::StartRequested{s.mode(), s.trigger(), std::nullopt});
         }},
        {"stop", 8,
         [](Soak& s) {
        s.road->request(E::StopRequested{s.target(),
                                         s.chance(50) ? DictationStopMethod::stopButton : DictationStopMethod::shortcut,
                                         s.uniform(0, 3)});
         }},
        {"cancel", 5, [](Soak& s) { s.road->request(E::CancelRequested{s.target()}); }},
        {"undo", 4, [](Soak& s) { s.road->request(E::UndoRequested{s.target()}); }},
        {"hold release", 8,
         [](Soak& s) {
        s.road->request(E::HoldReleased{s.target(), s.uniform(0, 1.5), s.chance(50)});
         }},
        {"hands-free", 4, [](Soak& s) { s.road->request(E::HandsFreeActivated{s.target()}); }},
        {"device loss", 3, [](Soak& s) { s.loseDevice(); }},
        // Two seconds of digital silence: the recording session's no-signal rule.
        {"no signal", 3, [](Soak& s) { s.deliver(20, 0); }},
        {"user change", 2,
         [](Soak& s) {
        s.road->changeUser(s.chance(70) ? std::optional<QString>(QStringLiteral("other-user")) : std::nullopt);
         }},
        {"manager failure", 3, [](Soak& s) { s.failManager(); }},
        // A start or a stop of recording that takes its time, until released or timed out.
        {"slow start", 3, [](Soak& s) { s.road->holdNextStart(); }}, {"slow stop", 3, [](Soak& s) { s.holdStop(); }},
        {"release", 4, [](Soak& s) { s.releaseHeld(); }},
        {"speech", 12, [](Soak& s) { s.deliver(std::uniform_int_distribution<int>(1, 6)(s.random), 0.3f); }},
        // Mostly moments; now and then long enough for the stop watchdog.
        {"time passes", 14,
         [](Soak& s) {
        const double ms = s.chance(85) ? s.uniform(20, 12000) : s.uniform(30000, 90000);
        s.clock.advance(std::chrono::milliseconds(int(ms)));
         }},
        {"turns", 10, [](Soak&) { fdn::mainExecutor().runPending(); }},
        };
    return table;
}

const Action& pick(Soak& soak)
{
    static const std::discrete_distribution<std::size_t>::param_type weights = [] {
        std::vector<double> w;
        for (const auto& action : actions())
            w.push_back(action.weight);
        return std::discrete_distribution<std::size_t>::param_type(w.begin(), w.end());
    }();
    std::discrete_distribution<std::size_t> distribution(weights);
    return actions()[distribution(soak.random)];
}

// Every session id that ever started, in order of its first appearance.
std::vector<SessionID> sessionsOf(const DictationRoad& road)
{
    std::vector<SessionID> ids;
    for (const auto& effect : road.dispatchedEffects()) {
        if (const auto* build = effect.as<F::BuildRuntime>()) {
            if (std::find(ids.begin(), ids.end(), build->id) == ids.end())
                ids.push_back(build->id);
        }
    }
    return ids;
}

// What is wrong with the outcomes of one finished sequence; empty when nothing.
QStringList outcomeProblems(DictationRoad& road)
{
    QStringList problems;
    const auto executed = road.executedEffects();
    for (const auto& id : sessionsOf(road)) {
        const QString who = id.shortForm() + QStringLiteral(": ");
        const QStringList reports = road.reportsOf(id);
        const auto launches = std::count_if(executed.begin(), executed.end(), [&](const auto& effect) {
            return effect.first == QStringLiteral("launch") && effect.second == id;
        });
        const auto outcomes = reports.count(QStringLiteral("launchSucceeded"))
            + reports.count(QStringLiteral("launchFailed")) + reports.count(QStringLiteral("cancelRequested"));
        if (outcomes != launches)
            problems << who + QString::number(launches) + QStringLiteral(" launches ran, ") + QString::number(outcomes)
                    + QStringLiteral(" launch outcomes: ") + reports.join(u',');
        if (reports.contains(QStringLiteral("runtimeMissing")))
            problems << who + QStringLiteral("a runtime was missing");
        if (const auto teardowns = reports.count(QStringLiteral("teardownComplete")); teardowns != 1)
            problems << who + QString::number(teardowns) + QStringLiteral(" teardowns complete");
        // Once torn down, only a launch cut short may still report that it ended: a launch that
        // went live, a timer, the watchdog, the streams or a commit reporting later outlived the
        // session.
        const auto teardown = reports.indexOf(QStringLiteral("teardownComplete"));
        static const QStringList launchOutcomes{QStringLiteral("launchFailed"), QStringLiteral("cancelRequested")};
        for (qsizetype i = teardown + 1; teardown >= 0 && i < reports.size(); ++i) {
            if (!launchOutcomes.contains(reports[i]))
                problems << who + reports[i] + QStringLiteral(" after the teardown");
        }
    }

    // Commits: at most one stopCommitted each, and none after the stop was superseded.
    std::map<QString, int> openCommits;
    std::map<QString, bool> superseded;
    for (const auto& entry : road.journal()) {
        if (entry.effect && entry.kind == RoadJournalEntry::Kind::dispatched) {
            if (const auto* commit = entry.effect->as<F::CommitStop>()) {
                ++openCommits[commit->id.shortForm()];
                superseded[commit->id.shortForm()] = false;
            } else if (const auto* abort = entry.effect->as<F::AbortStop>()) {
                superseded[abort->id.shortForm()] = openCommits[abort->id.shortForm()] > 0;
            }
        }
        if (entry.event && entry.kind == RoadJournalEntry::Kind::reported) {
            if (const auto* committed = entry.event->as<E::StopCommitted>()) {
                const QString key = committed->id.shortForm();
                if (openCommits[key] == 0)
                    problems << key + QStringLiteral(": stopCommitted without a running commit");
                else if (superseded[key])
                    problems << key + QStringLiteral(": stopCommitted after the stop was superseded");
                openCommits[key] = std::max(0, openCommits[key] - 1);
            }
        }
    }
    return problems;
}

// The user lets go: whatever still runs is cancelled, held operations go on, time runs out for
// every timer, and anything still waiting on another thread is given real time to answer.
void windDown(Soak& soak)
{
    for (int round = 0; round < 400; ++round) {
        fdn::testing::runUntilIdle(soak.clock);
        if (soak.road->phase().as<SessionPhase::Idle>() && soak.road->leftovers().isEmpty())
            return;
        if (const auto id = soak.road->phase().sessionID(); id && round % 8 == 0)
            soak.road->request(E::CancelRequested{*id});
        if (round % 16 == 15)
            soak.releaseHeld();
        soak.clock.advance(1s);
        if (round > 100)
            QThread::msleep(1);
    }
}

TEST(DictationRoadSoakTest, RandomDictationsEndInOneOutcomeEachAndLeaveNothingBehind)
{
    // To replay a failing seed alone: VORELA_SOAK_FIRST_SEED=<seed> VORELA_SOAK_SEQUENCES=1.
    const unsigned sequences = qEnvironmentVariableIntValue("VORELA_SOAK_SEQUENCES") > 0
        ? unsigned(qEnvironmentVariableIntValue("VORELA_SOAK_SEQUENCES"))
        : 1000;
    fdn::FakeClock clock;
    QElapsedTimer timer;
    timer.start();
    // What the executors reported over the whole run, by case: every outcome is met somewhere.
    std::map<QString, int> reported;
    int superseded = 0;
    const unsigned first = qEnvironmentVariableIntValue("VORELA_SOAK_FIRST_SEED") > 0
        ? unsigned(qEnvironmentVariableIntValue("VORELA_SOAK_FIRST_SEED"))
        : 1;
    for (unsigned seed = first; seed < first + sequences; ++seed) {
        Soak soak(seed, clock);
        DictationRoadSetup setup;
        setup.clock = &clock;
        setup.makeRecorder = [&soak] {
            auto recorder = std::make_shared<FeedingAudioRecorder>();
            recorder->current = AudioRecordingKit::AudioInputDevice{};
            soak.recorders.push_back(recorder);
            return std::static_pointer_cast<AudioRecordingKit::AudioRecorder>(recorder);
        };
        auto detector = std::make_shared<record_testing::ScriptedDetector>();
        setup.detectorProvider =
            [detector](VADKit::VADConfiguration) -> QCoro::Task<std::shared_ptr<VADKit::VoiceActivityDetector>> {
            co_return detector;
        };
        // Nothing is stored and the database is never opened: the sessions stay on the main thread.
        setup.saveHistory = false;
        setup.realDatabase = false;
        soak.road = std::make_shared<DictationRoad>(setup);

        const int steps = std::uniform_int_distribution<int>(1, 30)(soak.random);
        for (int step = 0; step < steps; ++step) {
            const Action& action = pick(soak);
            soak.history << QString::fromLatin1(action.name);
            action.run(soak);
            const int turns = std::uniform_int_distribution<int>(0, 3)(soak.random);
            for (int turn = 0; turn < turns; ++turn)
                fdn::mainExecutor().runPending();
        }
        windDown(soak);

        const std::string trace = "seed " + std::to_string(seed) + ": " + soak.history.join(u',').toStdString();
        const QString leftovers = soak.road->leftovers();
        ASSERT_TRUE(leftovers.isEmpty()) << trace << "\n" << leftovers.toStdString();
        const QStringList problems = outcomeProblems(*soak.road);
        ASSERT_TRUE(problems.isEmpty()) << trace << "\n" << problems.join(u'\n').toStdString();
        bool abortPending = false;
        for (const auto& entry : soak.road->journal()) {
            if (entry.kind == RoadJournalEntry::Kind::reported)
                ++reported[entry.event->name()];
            if (entry.kind == RoadJournalEntry::Kind::dispatched && entry.effect->as<F::CommitStop>())
                abortPending = true;
            if (entry.kind == RoadJournalEntry::Kind::dispatched && entry.effect->as<F::AbortStop>() && abortPending) {
                ++superseded;
                abortPending = false;
            }
        }
        soak.road.reset();
        fdn::testing::runUntilIdle(clock);
    }
    std::cout << sequences << " sequences in " << timer.elapsed() << " ms;";
    for (const auto& [name, count] : reported)
        std::cout << " " << name.toStdString() << "=" << count;
    std::cout << " superseded stops=" << superseded << std::endl;
    for (const char* outcome : {"launchSucceeded", "launchFailed", "cancelRequested", "stopCommitted", "stopWedged",
                                "micDisconnected", "noMicSignal", "managerFailed", "teardownComplete"})
        EXPECT_GT(reported[QString::fromLatin1(outcome)], 0) << outcome << " never happened: the table misses a road";
    EXPECT_GT(superseded, 0) << "no stop was ever superseded";
}

} // namespace
} // namespace vorela
