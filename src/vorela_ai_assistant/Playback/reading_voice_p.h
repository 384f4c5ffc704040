// The voice, synthesis mode and rate of the readings, and what a change of them does to a reading
// in flight: what was made and fetched for the old ones is dropped, and the reading goes on at its
// spoken offset on the engine they route to now, unless that engine takes the change itself.
// Main thread.
#pragma once

#include "Playback/playback_routing_p.h"
#include "Playback/playback_telemetry_p.h"
#include "Playback/playback_types.h"

#include "Foundation/stream.h"

#include <functional>

namespace vorela::playback {

class ReadingVoice
{
public:
    struct Hooks
    {
        // Starts making a picked voice's on-device model files available; never awaited.
        std::function<void(const VoiceRef&)> downloadLocalVoiceFiles;
        // What was asked of the engines for the old voice or mode is no longer wanted.
        std::function<void()> newGeneration;
    };

    // `propertyChanges` hears "currentVoice", "synthesisMode" and "currentRate" on their changes.
    ReadingVoice(RoutingHost& host, PlaybackRouting& routing, PlaybackTelemetry& telemetry,
                 fdn::Broadcaster<QString>& propertyChanges, Hooks hooks);

    const VoiceRef& voice() const { return m_voice; }
    SynthesisMode mode() const { return m_mode; }
    float rate() const { return m_rate; }
    fdn::AsyncStream<float> speeds() { return m_speedSubject.subscribe(); }
    fdn::AsyncStream<QString> voiceIds() { return m_voiceIdSubject.subscribe(); }
    // The engine a mode and voice route to now; null without a voice.
    AudioSynthesisEngine* engineFor(SynthesisMode mode, const VoiceRef& voice) const;

    void setMode(SynthesisMode mode);
    void setVoice(VoiceRef voice);
    void setVoice(VoiceRef voice, SynthesisMode mode);
    void setRate(float rate);

private:
    void assignMode(SynthesisMode mode);
    void modeDidChange(SynthesisMode old);
    void dropReadingAudio();
    // The reading stops on `engine` and goes on where it was on the engine routed now.
    void moveReading(AudioSynthesisEngine* engine);

    RoutingHost& m_host;
    PlaybackRouting& m_routing;
    PlaybackTelemetry& m_telemetry;
    fdn::Broadcaster<QString>& m_propertyChanges;
    Hooks m_hooks;
    VoiceRef m_voice;
    SynthesisMode m_mode = SynthesisMode::networkRequest;
    float m_rate = 1.0f;
    // While both change at once the mode's own handling waits.
    bool m_suppressModeChangeHandling = false;
    fdn::Broadcaster<float> m_speedSubject;
    fdn::Broadcaster<QString> m_voiceIdSubject;
};

} // namespace vorela::playback
