#pragma once
// What the session service reads of the cloud session beyond the session contract: its
// connection counters, its voice-activity events and where its screen-context reports go. The
// service asks a session for this interface; a session without it is treated as not the cloud
// session (no statistics, no voice activity, no screen-context reporter).

#include "Dictation/Recognition/SpeechToText/screen_context_capture_report.h"
#include "Dictation/Recognition/SpeechToText/stt_values.h"

#include "Foundation/stream.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace vorela {

class CloudSTTSessionHooks
{
public:
    virtual ~CloudSTTSessionHooks() = default;

    // The connection's counters as they stand now.
    virtual QCoro::Task<STTWebSocketStats> webSocketStats() = 0;
    // The server's voice-activity events; exists once, like the service's own stream.
    virtual fdn::AsyncStream<VadActivityEvent> vadActivityStream() = 0;
    // Replaces the reporter called with each screen-context capture; it may be called on any
    // thread and must not block.
    virtual void setScreenContextReporter(std::function<void(ScreenContextCaptureReport)> reporter) = 0;
    // Seconds the screen-context capture took, once it returned.
    virtual std::optional<double> screenContextCaptureDuration() const = 0;
};

} // namespace vorela
