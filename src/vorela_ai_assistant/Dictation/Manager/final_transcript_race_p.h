#pragma once
// The stop's wait for the final transcript: the chunk sends still under way end, the held-back
// chunks go as final (the processed one's outcome written on the record, as every earlier
// chunk's is), the service finishes, all raced against a time-out that cancels the service
// before it gives up. Main thread only.

#include "Dictation/Recognition/SpeechToText/stt_session_service.h"

#include "Foundation/clock.h"
#include "Foundation/task.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace vorela {

class LiveSession;

// What the stop hands over: the sends under way and the newest chunk of each kind held back.
struct HeldChunkSends
{
    std::vector<fdn::AnyTask> chunkSends;
    std::vector<fdn::AnyTask> transportSends;
    std::optional<DictationChunkInfo> finalChunk;
    std::optional<DictationChunkInfo> finalTransportChunk;
    // Where the final chunk's text or failure goes; nothing is written once it has gone.
    std::weak_ptr<LiveSession> record;
};

class FinalTranscriptRace
{
public:
    // `clock` must outlive the race.
    FinalTranscriptRace(std::shared_ptr<STTSessionServicing> service, std::shared_ptr<DictationSessionLogging> logger,
                        fdn::Clock& clock);

    // The service's final transcript; none when it was empty, or when the time-out or `stop`
    // came first (the service is then cancelled and its time-out recorded).
    QCoro::Task<std::optional<QString>> run(HeldChunkSends held, double timeoutSeconds, std::stop_token stop) const;

    // The delivery alone. A failed final send or finish is logged; the finish's failure gives "".
    static QCoro::Task<QString> deliver(HeldChunkSends held, std::shared_ptr<STTSessionServicing> service,
                                        std::shared_ptr<DictationSessionLogging> logger, std::stop_token stop);

private:
    const std::shared_ptr<STTSessionServicing> m_service;
    const std::shared_ptr<DictationSessionLogging> m_logger;
    fdn::Clock* const m_clock;
};

} // namespace vorela
