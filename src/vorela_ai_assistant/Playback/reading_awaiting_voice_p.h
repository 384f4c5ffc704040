// A reading asked for before the service has a voice (the voice is set once the user's settings
// are read, a moment after the start): it is held for the first voice, for a bounded time, so
// that a read shortcut pressed just after the start is heard. Main thread.
#pragma once

#include "Playback/playback_types.h"

#include "Foundation/clock.h"
#include "Foundation/task.h"

#include <QString>

#include <functional>
#include <optional>

namespace vorela::playback {

class ReadingAwaitingVoice
{
public:
    struct Request
    {
        QString text;
        std::optional<TTSPlaybackTelemetryContext> telemetryContext;
    };

    ReadingAwaitingVoice(fdn::Clock& clock, fdn::Duration limit) : m_clock(clock), m_limit(limit) {}
    ~ReadingAwaitingVoice() { m_deadline.cancel(); }
    ReadingAwaitingVoice(const ReadingAwaitingVoice&) = delete;
    ReadingAwaitingVoice& operator=(const ReadingAwaitingVoice&) = delete;

    fdn::Duration limit() const { return m_limit; }
    // Holds `request` in place of the one held before, for `limit` from now; `expired` is handed
    // it if no voice took it by then. `expired` must not outlive what it calls.
    void hold(Request request, std::function<void(Request)> expired);
    // The request held, if any; it no longer expires.
    std::optional<Request> take();

private:
    fdn::Clock& m_clock;
    fdn::Duration m_limit;
    std::optional<Request> m_request;
    fdn::AnyTask m_deadline;
};

} // namespace vorela::playback
