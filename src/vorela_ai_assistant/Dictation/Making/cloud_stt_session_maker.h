#pragma once
// The real cloud session of one dictation, built from the factory's record and what the process
// provides: the voice-typing URL, the client version it introduces itself with, and the edit
// capture's read of the focused field for the screen context.

#include "Dictation/Making/dictation_session_makers.h"

#include "Dictation/Recognition/CaptureContext/capture_context.h"
#include "Dictation/Recognition/VoiceTyping/screen_context_capture.h"

#include "Foundation/clock.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vorela {

struct CloudSTTSessionServices
{
    // The build's voice-typing WebSocket URL.
    QString voiceTypingURL{};
    // "1.4.2 (871)".
    QString clientVersion{};
    // Absent: the reader that always fails (no screen context is sent).
    std::shared_ptr<capture::ContextReading> contextReader{};
    // The application the reader would read; a capture skips it when it is this process. Absent:
    // never skipped.
    std::function<std::optional<FrontmostApplicationFacts>()> frontmostApplication{};
    // Required: the cap every session's screen-context reads share.
    std::shared_ptr<ScreenContextReadSlots> readSlots{};
    // Absent: the default clock.
    fdn::Clock* clock = nullptr;
};

// Main thread. The token provider is given a stop token that fires once the configuration's
// token-fetch time-out has passed, when the session has stopped waiting for it.
CloudSTTSession makeVorelaCloudSession(CloudSTTSessionConfiguration configuration,
                                       const CloudSTTSessionServices& services);

} // namespace vorela
