#pragma once
// The orchestrator over the real road on the headless desktop, for desktop tests and
// benchmarks: the real recorder on "testmic", the real session factory, executors and
// processed session manager (rows in the user's SQLite file under a temporary root), the real
// speech-to-text service and cloud session against the voice-typing stand-in, and the real
// accessibility writer into a focused GTK3 text field. Doubles only for the results services, the
// edit capture, the clamshell monitor and the orchestrator's own reporting companions.
// Main thread.

#include "Dictation/Session/Orchestrator/app_dictation_orchestrator.h"

#include "DictationSession/dictation_session.h"
#include "DictationSession/dictation_state.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vorela::orchestrator_testing {

struct DesktopDictationRoadSetup
{
    // What the stand-in answers the final audio message with.
    QString transcript = QStringLiteral("quick brown fox transcript");
    // What flite speaks into the test microphone.
    QString spokenText = QStringLiteral("the quick brown fox jumps over the lazy dog");
    // Sessions keep their row, audio and session log.
    bool saveHistory = true;
    // Text the field holds before the dictation.
    QString initialFieldText;
    // Offline: the cloud engine falls back to the on-device session, PocketSphinx (no Parakeet
    // models), instead of the stand-in.
    bool onDevice = false;
    // Sound effects on, through the program's own cue player on the desktop's sound server (so the
    // start cue is heard by the test microphone too); off, a recording player plays nothing.
    bool soundEffects = false;
    // Replaces the recorder behind the managed recorder (the program's desktop recorder otherwise).
    std::function<std::shared_ptr<AudioRecordingKit::AudioRecorder>()> makeRecorder;
};

class DesktopDictationRoad
{
public:
    explicit DesktopDictationRoad(DesktopDictationRoadSetup setup = {});
    ~DesktopDictationRoad();
    DesktopDictationRoad(const DesktopDictationRoad&) = delete;
    DesktopDictationRoad& operator=(const DesktopDictationRoad&) = delete;

    // Starts everything: empty when ready, otherwise what is missing or failed (never a skip).
    QString start();

    AppDictationOrchestrator& orchestrator();
    const QString& userId() const;
    const DesktopDictationRoadSetup& setup() const;

    // Runs the main thread's work and the desktop's events until `done` holds or `limit` passed.
    bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);
    // The published state's case.
    DictationState::Case stateCase();
    bool waitForState(DictationState::Case state, std::chrono::milliseconds limit);
    // Runs a request to its end; false when it did not end within `limit`.
    bool run(QCoro::Task<void> request, std::chrono::milliseconds limit);
    std::optional<QString> run(QCoro::Task<QString> request, std::chrono::milliseconds limit);

    // Plays the spoken text into the test microphone with a lead and a tail of silence; empty
    // when it played, otherwise why not.
    QString speak();

    // The GTK field's text as the accessibility bus reads it now.
    QString fieldText();
    // The field's text once it equals `expected` within `limit`, else its last text.
    QString waitForFieldText(const QString& expected, std::chrono::milliseconds limit);

    // The session's row in the user's database.
    std::optional<DictationSession> storedRow(const QUuid& sessionId);
    // The folder the session's chunk files live in.
    QString chunkFolder(const QUuid& sessionId) const;
    QString logFile(const QUuid& sessionId) const;

    struct State;

private:
    std::unique_ptr<State> m_state;
};

} // namespace vorela::orchestrator_testing
