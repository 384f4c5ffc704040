#include "Playback/reading_voice_p.h"

#include "Playback/engine_routing_p.h"

namespace vorela::playback {

ReadingVoice::ReadingVoice(RoutingHost& host, PlaybackRouting& routing, PlaybackTelemetry& telemetry,
                           fdn::Broadcaster<QString>& propertyChanges, Hooks hooks)
    : m_host(host)
    , m_routing(routing)
    , m_telemetry(telemetry)
    , m_propertyChanges(propertyChanges)
    , m_hooks(std::move(hooks))
{
}

AudioSynthesisEngine* ReadingVoice::engineFor(SynthesisMode mode, const VoiceRef& voice) const
{
    return routedEngine(m_host.routedEngines(), m_routing.inputs(mode), voice);
}

void ReadingVoice::dropReadingAudio()
{
    m_host.dropChunkAudio();
    if (m_hooks.newGeneration)
        m_hooks.newGeneration();
}

void ReadingVoice::moveReading(AudioSynthesisEngine* engine)
{
    m_host.captureOffsetFrom(engine);
    engine->stop();
    m_host.restartAtCurrentOffset();
}

void ReadingVoice::setMode(SynthesisMode mode)
{
    assignMode(mode);
}

void ReadingVoice::assignMode(SynthesisMode mode)
{
    const SynthesisMode old = m_mode;
    if (mode != m_mode) {
        m_mode = mode;
        m_propertyChanges.send(QStringLiteral("synthesisMode"));
    }
    modeDidChange(old);
}

void ReadingVoice::modeDidChange(SynthesisMode old)
{
    if (m_mode == old)
        return;
    m_routing.modeChangedByUser();
    if (m_suppressModeChangeHandling)
        return;
    if (!m_voice || isSystemVoiceRef(m_voice))
        return;
    AudioSynthesisEngine* a = engineFor(old, m_voice);
    AudioSynthesisEngine* b = engineFor(m_mode, m_voice);
    dropReadingAudio();
    const bool inFlight = m_host.isReadingInFlight();
    m_telemetry.modeChanged(old, m_mode, inFlight, m_voice);
    if (!inFlight)
        return;
    if (a && a != b)
        moveReading(a);
    else if (!a && b)
        m_host.restartAtCurrentOffset();
}

void ReadingVoice::setVoice(VoiceRef voice)
{
    if (!voice)
        return;
    if (m_voice && m_voice->voiceID() == voice->voiceID())
        return;
    const VoiceRef previous = m_voice;
    AudioSynthesisEngine* a = engineFor(m_mode, previous);
    m_voice = voice;
    m_propertyChanges.send(QStringLiteral("currentVoice"));
    m_routing.applyPendingCloudRestoreIfNeeded(false);
    m_routing.retireCloudFailureFallback();
    dropReadingAudio();
    m_voiceIdSubject.send(voice->voiceID());
    m_routing.update();
    if (m_hooks.downloadLocalVoiceFiles)
        m_hooks.downloadLocalVoiceFiles(voice);
    AudioSynthesisEngine* b = engineFor(m_mode, voice);
    const bool inFlight = m_host.isReadingInFlight();
    m_telemetry.voiceChanged(previous, voice, inFlight, m_mode);
    if (!inFlight)
        return;
    // The same engine may take the voice as it plays.
    if (a && a == b && a->setVoice(voice))
        return;
    if (a)
        moveReading(a);
    else if (b)
        m_host.restartAtCurrentOffset();
}

void ReadingVoice::setVoice(VoiceRef voice, SynthesisMode mode)
{
    if (!voice)
        return;
    const VoiceRef previous = m_voice;
    const SynthesisMode old = m_mode;
    AudioSynthesisEngine* a = engineFor(old, previous);
    const bool sameVoice = previous && previous->voiceID() == voice->voiceID();
    const bool sameMode = mode == old;
    if (sameVoice && sameMode)
        return;
    const bool inFlight = m_host.isReadingInFlight();
    if (inFlight && a)
        m_host.captureOffsetFrom(a);
    if (!sameVoice) {
        m_voice = voice;
        m_propertyChanges.send(QStringLiteral("currentVoice"));
        m_voiceIdSubject.send(voice->voiceID());
        if (m_hooks.downloadLocalVoiceFiles)
            m_hooks.downloadLocalVoiceFiles(voice);
        m_telemetry.voiceChanged(previous, voice, inFlight, mode);
    }
    if (!sameMode) {
        m_suppressModeChangeHandling = true;
        assignMode(mode);
        m_telemetry.modeChanged(old, mode, inFlight, voice);
        m_suppressModeChangeHandling = false;
    }
    dropReadingAudio();
    m_routing.update();
    if (inFlight) {
        if (a)
            a->stop();
        m_host.restartAtCurrentOffset();
    }
}

void ReadingVoice::setRate(float rate)
{
    if (rate == m_rate)
        return;
    m_rate = rate;
    m_propertyChanges.send(QStringLiteral("currentRate"));
    m_speedSubject.send(rate);
    if (AudioSynthesisEngine* engine = engineFor(m_mode, m_voice))
        engine->setRate(rate);
}

} // namespace vorela::playback
