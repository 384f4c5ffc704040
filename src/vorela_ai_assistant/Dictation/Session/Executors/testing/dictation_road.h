#pragma once
// The whole road of a dictation, for tests and benchmarks: the real session core loop, whose
// effects run through the real executors, runtimes, launcher, stop controller, stream observer
// and timers; the real session factory building a real recording session over the managed
// recorder; a maker that turns the factory's parts into a FakeSessionManager answering a set
// transcript; and FakeOrchestrator's recording doubles for the orchestrator's own services.
// Main thread.

#include "Dictation/Making/dictation_session_factory.h"
#include "Dictation/Session/Loop/session_core_loop.h"
#include "DictationSession/session_phase.h"
#include "DictationSession/session_values.h"

#include "AudioRecordingKit/audio_recorder.h"
#include "AudioRecordingKit/managed_audio_recorder.h"
#include "Foundation/clock.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vorela {
class DictationSessionManaging;
class DictationStartupTrace;
class FakeSessionManager;
class RecordSession;
namespace testing {
class FakeOrchestrator;
} // namespace testing
} // namespace vorela

namespace vorela::dictation_testing {

// The program's recorder on the desktop's sound server, lowering no other output.
AudioRecordingKit::ManagedAudioRecorder::RecorderFactory desktopRecorders();

struct DictationRoadSetup
{
    // Makes the recorder behind the managed recorder, at every preparation.
    AudioRecordingKit::ManagedAudioRecorder::RecorderFactory makeRecorder;
    // How the factory gets its detector; unset, the program's own shared detector.
    VoiceActivityDetectorProvider detectorProvider;
    // What the session managers answer a stop with.
    QString transcript = QStringLiteral("dictated on the road");
    std::optional<QString> userId = QStringLiteral("road-user");
    bool soundEffects = false;
    // Sessions keep their audio and session log (the factory's persisting branch).
    bool saveHistory = true;
    // The user's SQLite database on disk; otherwise a database object that is never opened.
    bool realDatabase = true;
    // The orchestrator's and its sessions' clock, which must outlive the road; the system clock
    // when null.
    fdn::Clock* clock = nullptr;
};

// One step of the road, in the order it happened.
struct RoadJournalEntry
{
    enum class Kind {
        // An event the test sent, as the user or the orchestrator would.
        requested,
        // An event an executor or a runtime part sent.
        reported,
        // An effect the loop handed to its lanes.
        dispatched,
        // An effect whose execution ended.
        executed
    };
    Kind kind = Kind::requested;
    std::optional<SessionEvent> event;
    std::optional<SessionEffect> effect;
};

class DictationRoad
{
public:
    explicit DictationRoad(DictationRoadSetup setup);
    ~DictationRoad();
    DictationRoad(const DictationRoad&) = delete;
    DictationRoad& operator=(const DictationRoad&) = delete;

    testing::FakeOrchestrator& orchestrator();
    SessionCoreLoop& loop();
    const SessionPhase& phase();
    std::shared_ptr<AudioRecordingKit::ManagedAudioRecorder> managedRecorder();

    // A request, as the orchestrator's entry points send it.
    void request(SessionEvent event);
    // A start request with a fresh start-up trace, as the shortcut road opens one.
    std::shared_ptr<DictationStartupTrace> startWithTrace(DictationActivationMode mode, DictationTrigger trigger);

    const std::vector<RoadJournalEntry>& journal() const;
    // Every effect the loop handed to its lanes, in order.
    std::vector<SessionEffect> dispatchedEffects() const;
    // The effects whose execution ended, in the order they ended: case name and session.
    std::vector<std::pair<QString, std::optional<SessionID>>> executedEffects() const;

    // The managers the maker made, oldest first; released ones are gone from the list.
    std::vector<std::shared_ptr<FakeSessionManager>> liveManagers() const;
    std::shared_ptr<FakeSessionManager> managerOf(const SessionID& id) const;
    // Called with each new manager before it is handed to the launcher.
    void onManagerMade(std::function<void(const std::shared_ptr<FakeSessionManager>&)> hook);
    // The next manager made fails its start of recording with `error`.
    void failNextStart(std::exception_ptr error);
    // The next manager made holds its start of recording until released.
    void holdNextStart();

    // Signs another user in (or out, with none): the launch's checks see it at once, and the
    // loop is told as the account session tells the orchestrator.
    void changeUser(std::optional<QString> userId);

    // Empty when the loop is idle and nothing of any session is left: no runtime, preroll or
    // level task, session or watchdog lane, unfinished clean-up, live manager, recording session
    // or runtime object, and (with a fake clock) no sleeper. Otherwise what is left.
    QString leftovers();

    // The events of one session the executors reported (requests left out), by case name.
    QStringList reportsOf(const SessionID& id) const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace vorela::dictation_testing
