#pragma once
// The order of the stop's sources of text: the final transcript raced against its time-out; when
// that gave nothing or only the partial text of a final that never came, or the service asks for
// a full replay, the stored chunks re-transcribed on the device; then the partial text, else the
// chunks' own text; and a forced failed finish when even that cannot finish
// the session. A final that is late may not come: the on-device recognizer is loaded meanwhile,
// so that the replay finds it ready; a final in time leaves it unloaded. Main thread only.

#include "Dictation/Manager/final_transcript_race_p.h"

#include "Foundation/clock.h"
#include "Foundation/task.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace vorela {

class StopFallbackChain final
{
public:
    struct Steps
    {
        // Finishes the session with the text, or with the chunks' text when none; throws when
        // the session cannot finish.
        std::function<QCoro::Task<void>(std::optional<QString>)> finish;
        // Ends the session failed, without text.
        std::function<QCoro::Task<void>()> forceFinish;
        // The stored chunks for the on-device replay; empty when there are none.
        std::function<std::vector<DictationChunkInfo>()> storedChunks;
    };

    // `clock` must outlive the chain.
    StopFallbackChain(std::shared_ptr<STTSessionServicing> service, std::shared_ptr<DictationSessionLogging> logger,
                      fdn::Clock& clock);

    // The race's time-out for a recording of `seconds`: twice it within [20, 120].
    static double raceTimeout(double seconds);
    // How long the final may take before the on-device recognizer is loaded for a replay.
    static constexpr fdn::Duration lateFinal = std::chrono::seconds(2);

    // What the session was finished with.
    enum class Source {
        // Words of the whole recording, the chunks' own text, or nothing.
        transcript,
        // The partial text heard before the final failed to come, the replay giving nothing:
        // it may be short of what was said.
        partialsOnly,
        // The on-device replay ran out of time; no partial text was typed in its place.
        replayOutOfTime
    };

    // Runs the sources in order until one has finished the session.
    QCoro::Task<Source> run(HeldChunkSends held, double recordedSeconds, std::stop_token stop, Steps steps) const;

private:
    // The chunks replayed on the device; when that gives nothing, `partials` (the service's text
    // heard before its final failed to come), else the chunks' own text.
    QCoro::Task<Source> offlineFallback(std::stop_token stop, const Steps& steps,
                                        std::optional<QString> partials) const;
    // Loads the on-device recognizer once `lateFinal` has passed, unless cancelled first.
    fdn::AnyTask prepareRecoveryWhenLate() const;
    void log(SessionLogCategory category, const QString& message, const SessionLogMetadata& metadata = {}) const;

    const std::shared_ptr<STTSessionServicing> m_service;
    const std::shared_ptr<DictationSessionLogging> m_logger;
    fdn::Clock* const m_clock;
};

} // namespace vorela
