// The playback service's voice and mode changes, its network watch and its engine failures:
// each may move a reading in flight to another engine at its spoken offset. The fall-backs and
// returns themselves are the routing's (playback_routing_p.h).

#include "Playback/audio_service.h"

#include "Playback/engine_failure_p.h"

namespace vorela::playback {

// ---------------------------------------------------------------- voice and mode

void AudioService::synthesisModeDidChange(SynthesisMode old)
{
    if (m_synthesisMode == old)
        return;
    m_routing.modeChangedByUser();
    if (m_suppressSynthesisModeChangeHandling)
        return;
    if (!m_currentVoice || isSystemVoice(m_currentVoice))
        return;
    AudioSynthesisEngine* a = engineFor(old, m_currentVoice);
    AudioSynthesisEngine* b = engineFor(m_synthesisMode, m_currentVoice);
    dropChunkAudio();
    ++m_playbackGeneration;
    const bool inFlight = isInFlight();
    m_telemetry.modeChanged(old, m_synthesisMode, inFlight, m_currentVoice);
    if (!inFlight)
        return;
    if (a && a != b) {
        captureOffsetFrom(a);
        a->stop();
        restartAtCurrentOffset();
    } else if (!a && b) {
        restartAtCurrentOffset();
    }
}

void AudioService::setVoice(VoiceRef voice)
{
    if (!voice)
        return;
    if (m_currentVoice && m_currentVoice->voiceID() == voice->voiceID())
        return;
    const VoiceRef previous = m_currentVoice;
    AudioSynthesisEngine* a = engineFor(m_synthesisMode, previous);
    m_currentVoice = voice;
    m_propertyChanges.send(QStringLiteral("currentVoice"));
    m_routing.applyPendingCloudRestoreIfNeeded(false);
    m_routing.retireCloudFailureFallback();
    dropChunkAudio();
    ++m_playbackGeneration;
    m_voiceIdSubject.send(voice->voiceID());
    m_routing.update();
    if (m_deps.downloadLocalVoiceFiles)
        m_deps.downloadLocalVoiceFiles(voice);
    AudioSynthesisEngine* b = engineFor(m_synthesisMode, voice);
    const bool inFlight = isInFlight();
    m_telemetry.voiceChanged(previous, voice, inFlight, m_synthesisMode);
    if (!inFlight)
        return;
    if (a && b && a == b) {
        if (a->setVoice(voice))
            return;
        captureOffsetFrom(a);
        a->stop();
        restartAtCurrentOffset();
    } else if (a) {
        captureOffsetFrom(a);
        a->stop();
        restartAtCurrentOffset();
    } else if (b) {
        restartAtCurrentOffset();
    }
}

void AudioService::setVoice(VoiceRef voice, SynthesisMode mode)
{
    if (!voice)
        return;
    const VoiceRef previous = m_currentVoice;
    const SynthesisMode old = m_synthesisMode;
    AudioSynthesisEngine* a = engineFor(old, previous);
    const bool sameVoice = previous && previous->voiceID() == voice->voiceID();
    const bool sameMode = mode == old;
    if (sameVoice && sameMode)
        return;
    const bool inFlight = isInFlight();
    if (inFlight && a)
        captureOffsetFrom(a);
    if (!sameVoice) {
        m_currentVoice = voice;
        m_propertyChanges.send(QStringLiteral("currentVoice"));
        m_voiceIdSubject.send(voice->voiceID());
        if (m_deps.downloadLocalVoiceFiles)
            m_deps.downloadLocalVoiceFiles(voice);
        m_telemetry.voiceChanged(previous, voice, inFlight, mode);
    }
    if (!sameMode) {
        m_suppressSynthesisModeChangeHandling = true;
        setSynthesisModeInternal(mode);
        m_telemetry.modeChanged(old, mode, inFlight, voice);
        m_suppressSynthesisModeChangeHandling = false;
    }
    dropChunkAudio();
    ++m_playbackGeneration;
    m_routing.update();
    if (inFlight) {
        if (a)
            a->stop();
        restartAtCurrentOffset();
    }
}

// ---------------------------------------------------------------- network transitions

void AudioService::startNetworkObservation()
{
    if (!m_deps.networkMonitor)
        return;
    m_connectivity.follow(m_deps.networkMonitor, m_deps.offlineDebounceInterval, weak_from_this(),
                          {.status =
                               [this](bool connected) {
                                   m_routing.setNetworkConnected(connected);
                                   m_routing.update();
                               },
                           .hasFallbackOverride = [this] { return m_routing.fallbackOverride().has_value(); },
                           .offline = [this] { m_routing.applyOfflineTransition(); },
                           .online = [this] { m_routing.applyOnlineTransition(); }});
}

// ---------------------------------------------------------------- automatic fallback

bool AudioService::attemptAutoFallback(AudioSynthesisEngine& failed, const std::exception_ptr& error)
{
    if (isCancellation(error))
        return false;
    if (isSystemVoice(m_currentVoice))
        return false;
    return m_routing.attemptAutoFallback(failed, classifyEngineFailure(error), error);
}

void AudioService::handleLocalVoiceFallback(const LocalInferenceVoiceFallbackEvent& event)
{
    m_telemetry.localVoiceFallback(event, m_synthesisMode);
    if (!event.fallbackVoiceID.isEmpty())
        m_routing.noteSubstitutedVoice(event.fallbackVoiceID);
}

void AudioService::handleLocalLanguageUnsupported(const LocalInferenceLanguageUnsupportedEvent& event)
{
    m_telemetry.localLanguageUnsupported(event, m_synthesisMode);
}

} // namespace vorela::playback
