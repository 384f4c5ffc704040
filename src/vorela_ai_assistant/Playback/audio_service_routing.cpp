// The playback service's routing transitions: voice and mode changes, the network's loss and
// return, and automatic fallback from a failing engine. Each may move a reading in flight to
// another engine at its spoken offset.

#include "Playback/audio_service.h"

#include "Playback/engine_failure_p.h"

namespace vorela::playback {

// ---------------------------------------------------------------- voice and mode

void AudioService::synthesisModeDidChange(SynthesisMode old)
{
    if (m_synthesisMode == old)
        return;
    if (m_fallbackOverride || m_pendingCloudRestore)
        clearFallbackOverride(true, FallbackNotice::none());
    updateRoutingState();
    m_fallbackUserResetSubject.send(std::monostate{});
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
    applyPendingCloudRestoreIfNeeded(false);
    if (m_fallbackOverride == TTSRoutingReason::cloudFailureAutoFallback && m_isNetworkConnected) {
        clearFallbackOverride(false, FallbackNotice::userReset());
        debugUntimed(QStringLiteral("[TTS.Service] cloud-failure fallback retired by voice pick - retrying cloud"));
    }
    dropChunkAudio();
    ++m_playbackGeneration;
    m_voiceIdSubject.send(voice->voiceID());
    updateRoutingState();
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
    updateRoutingState();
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
    // The watch holds the service only while it handles a value, so a released service ends it.
    m_connectivity.start(m_deps.networkMonitor, whileAlive([](AudioService& self, bool connected) {
                             self.assign(self.m_isNetworkConnected, connected, "isNetworkConnected");
                             self.updateRoutingState();
                         }),
                         whileAlive([](AudioService& self, bool connected) { self.onConnectivity(connected); }));
}

void AudioService::onConnectivity(bool connected)
{
    if (connected) {
        if (m_connectivity.isLossPending()) {
            m_connectivity.cancelPendingLoss();
            if (m_fallbackOverride)
                applyOnlineTransition();
        } else {
            applyOnlineTransition();
        }
        return;
    }
    m_connectivity.debounceLoss(m_deps.offlineDebounceInterval, whileAlive([](AudioService& self) {
                                    self.m_connectivity.lossHandled();
                                    self.applyOfflineTransition();
                                }));
}

void AudioService::applyOfflineTransition()
{
    AudioSynthesisEngine* a = engineInUse();
    assign(m_isNetworkConnected, false, "isNetworkConnected");
    if (m_fallbackOverride == TTSRoutingReason::cloudFailureAutoFallback)
        assign(m_fallbackOverride, std::optional(TTSRoutingReason::offlineAutoFallback), "fallbackOverride");
    updateRoutingState();
    AudioSynthesisEngine* b = engineInUse();
    if (a == b)
        return;
    if (!isInFlight())
        return;
    debugUntimed(QStringLiteral("[TTS.Service] network lost - switching engine mid-playback"));
    if (a) {
        captureOffsetFrom(a);
        a->stop();
    }
    m_prefetcher.cancelAll();
    m_audio.clear();
    restartAtCurrentOffset();
}

void AudioService::applyOnlineTransition()
{
    AudioSynthesisEngine* a = engineInUse();
    assign(m_isNetworkConnected, true, "isNetworkConnected");
    AudioSynthesisEngine* b = engineInUse();
    if (m_fallbackOverride == TTSRoutingReason::localUnavailableCascade) {
        updateRoutingState();
        return;
    }
    if (!m_fallbackOverride && a == b) {
        m_fallbackUserResetSubject.send(std::monostate{});
        updateRoutingState();
        return;
    }
    if (isInFlight()) {
        if (isSystemVoice(m_currentVoice)) {
            clearFallbackOverride(
                false, FallbackNotice::recovery(m_fallbackOverride.value_or(TTSRoutingReason::offlineAutoFallback)));
            debugUntimed(
                QStringLiteral("[TTS.Service] network restored on system voice - override cleared immediately"));
        } else if (m_state == AudioState::paused) {
            restoreCloudWhilePaused();
        } else {
            assign(m_pendingCloudRestore, true, "pendingCloudRestore");
            debugUntimed(QStringLiteral("[TTS.Service] network restored - recovery deferred to next chunk boundary"));
        }
    } else {
        assign(m_fallbackOverride, std::optional<TTSRoutingReason>(), "fallbackOverride");
        assign(m_lastReportedSubstitutedVoiceID, std::optional<QString>(), "lastReportedSubstitutedVoiceID");
        updateRoutingState();
        debugUntimed(
            QStringLiteral("[TTS.Service] network restored while idle - override cleared, recovery not announced"));
    }
    updateRoutingState();
}

void AudioService::restoreCloudWhilePaused()
{
    AudioSynthesisEngine* engine = engineInUse();
    captureOffsetFrom(engine);
    assign(m_pendingCloudRestore, true, "pendingCloudRestore");
    applyPendingCloudRestoreIfNeeded(false);
    if (engine)
        engine->stop();
    restartAtCurrentOffset();
    debugUntimed(QStringLiteral("[TTS.Service] network restored while paused - swapped back to cloud in place"));
}

void AudioService::applyPendingCloudRestoreIfNeeded(bool announceRecovery)
{
    if (!m_pendingCloudRestore)
        return;
    if (m_fallbackOverride == TTSRoutingReason::localUnavailableCascade || !m_isNetworkConnected) {
        assign(m_pendingCloudRestore, false, "pendingCloudRestore");
        return;
    }
    const std::optional<TTSRoutingReason> r = m_fallbackOverride;
    // What the device made from here on is not what the cloud will say.
    m_audio.eraseFrom(m_currentChunkIndex);
    m_prefetcher.cancelAll();
    clearFallbackOverride(true,
                          announceRecovery ? FallbackNotice::recovery(r.value_or(TTSRoutingReason::offlineAutoFallback))
                                           : FallbackNotice::userReset());
    QString recovery = QStringLiteral("implicit_offline_to_online");
    if (r == TTSRoutingReason::offlineAutoFallback)
        recovery = QStringLiteral("offline_to_online");
    else if (r == TTSRoutingReason::cloudFailureAutoFallback)
        recovery = QStringLiteral("cloud_recovered");
    m_telemetry.fallbackRecovered(recovery, m_synthesisMode);
    debugUntimed(QStringLiteral("[TTS.Service] auto-fallback recovered at chunk boundary (") + recovery
                 + QLatin1Char(')'));
}

void AudioService::discardDeferredCloudRestore()
{
    if (!m_pendingCloudRestore)
        return;
    assign(m_pendingCloudRestore, false, "pendingCloudRestore");
    dropChunkAudio();
    debugUntimed(
        QStringLiteral("[TTS.Service] deferred cloud restore discarded - playback ended before a chunk boundary"));
}

void AudioService::clearOverrideIfRecovered()
{
    if (!m_isNetworkConnected || !m_fallbackOverride || m_fallbackOverride == TTSRoutingReason::localUnavailableCascade)
        return;
    assign(m_fallbackOverride, std::optional<TTSRoutingReason>(), "fallbackOverride");
    assign(m_lastReportedSubstitutedVoiceID, std::optional<QString>(), "lastReportedSubstitutedVoiceID");
    updateRoutingState();
    debugUntimed(QStringLiteral("[TTS.Service] fallback session ended while online - override cleared"));
}

// ---------------------------------------------------------------- automatic fallback

bool AudioService::isCancellation(const std::exception_ptr& error) const
{
    if (!error)
        return false;
    if (m_deps.isEngineCancellation && m_deps.isEngineCancellation(error))
        return true;
    return isBuiltInCancellation(error);
}

bool AudioService::isBuiltInCancellation(const std::exception_ptr& error)
{
    return isBuiltInEngineCancellation(error);
}

EngineFailureKind AudioService::classifyEngineFailure(const std::exception_ptr& error) const
{
    if (!error)
        return EngineFailureKind::other;
    if (m_deps.classifyEngineError)
        if (const std::optional<EngineFailureKind> kind = m_deps.classifyEngineError(error))
            return *kind;
    return builtInEngineFailureKind(error);
}

EngineFailureKind AudioService::builtInEngineFailureKind(const std::exception_ptr& error)
{
    return builtInEngineFailure(error);
}

bool AudioService::attemptAutoFallback(AudioSynthesisEngine& failed, const std::exception_ptr& error)
{
    if (isCancellation(error))
        return false;
    if (isSystemVoice(m_currentVoice))
        return false;
    const EngineFailureKind kind = classifyEngineFailure(error);
    const std::optional<TTSRoutingReason> reason = autoFallbackReason(engines(), failed, kind, routingInputs(),
                                                                      m_enginesFailedThisPlayback);
    if (!reason)
        return false;
    m_enginesFailedThisPlayback.insert(&failed);
    if (kind == EngineFailureKind::languageUnsupported && &failed == m_deps.localEngine.get())
        debugUntimed(QStringLiteral("[TTS.Service] on-device language unsupported \u2192 ")
                     + routingReasonName(*reason));
    else
        debugUntimed(QStringLiteral("[TTS.Service] auto-fallback triggered: ") + routingReasonName(*reason)
                     + QStringLiteral(" due to ") + shortErrorTypeName(error));
    assign(m_fallbackOverride, reason, "fallbackOverride");
    assign(m_lastReportedSubstitutedVoiceID, std::optional<QString>(), "lastReportedSubstitutedVoiceID");
    // An unsupported language is the text's, not the network's: the cloud is not restored later.
    if (kind == EngineFailureKind::languageUnsupported && &failed == m_deps.localEngine.get())
        assign(m_pendingCloudRestore, false, "pendingCloudRestore");
    updateRoutingState();
    m_telemetry.autoFallback(*reason, engines().telemetryName(&failed), m_synthesisMode, error, m_currentVoice);
    failed.stop();
    m_prefetcher.cancelAll();
    m_audio.clear();
    restartAtCurrentOffset();
    return true;
}

void AudioService::handleLocalVoiceFallback(const LocalInferenceVoiceFallbackEvent& event)
{
    m_telemetry.localVoiceFallback(event, m_synthesisMode);
    if (!event.fallbackVoiceID.isEmpty()) {
        assign(m_lastReportedSubstitutedVoiceID, std::optional<QString>(event.fallbackVoiceID),
               "lastReportedSubstitutedVoiceID");
        updateRoutingState();
    }
}

void AudioService::handleLocalLanguageUnsupported(const LocalInferenceLanguageUnsupportedEvent& event)
{
    m_telemetry.localLanguageUnsupported(event, m_synthesisMode);
}

} // namespace vorela::playback
