#include "Playback/playback_routing_p.h"

#include "Playback/engine_failure_p.h"

namespace vorela::playback {

PlaybackRouting::PlaybackRouting(RoutingHost& host, fdn::Broadcaster<QString>& propertyChanges)
    : m_host(host)
    , m_propertyChanges(propertyChanges)
{
}

RoutingInputs PlaybackRouting::inputs(SynthesisMode mode) const
{
    return {mode, m_fallbackOverride, m_pendingCloudRestore, m_isNetworkConnected};
}

AudioSynthesisEngine* PlaybackRouting::engineInUse() const
{
    return routedEngine(m_host.routedEngines(), inputs(m_host.routedMode()), m_host.routedVoice());
}

void PlaybackRouting::debug(const QString& message) const
{
    if (m_log.isEnabled(fdn::LogLevel::debug))
        m_log.debug(message);
}

void PlaybackRouting::update()
{
    const TTSRoutingState next = routingStateFor(inputs(m_host.routedMode()), m_host.routedState(),
                                                 isSystemVoiceRef(m_host.routedVoice()),
                                                 m_lastReportedSubstitutedVoiceID);
    if (next == m_routingState)
        return;
    m_routingState = next;
    m_propertyChanges.send(QStringLiteral("routingState"));
    m_routingStateSubject.send(next);
}

void PlaybackRouting::clearFallbackOverride(bool clearPendingRestore, FallbackNotice notice)
{
    assign(m_fallbackOverride, std::optional<TTSRoutingReason>(), "fallbackOverride");
    assign(m_lastReportedSubstitutedVoiceID, std::optional<QString>(), "lastReportedSubstitutedVoiceID");
    if (clearPendingRestore)
        assign(m_pendingCloudRestore, false, "pendingCloudRestore");
    update();
    if (notice.kind == FallbackNotice::Kind::recovery)
        m_fallbackRecoverySubject.send(notice.reason);
    else if (notice.kind == FallbackNotice::Kind::userReset)
        m_fallbackUserResetSubject.send(std::monostate{});
}

void PlaybackRouting::dropOverride()
{
    assign(m_fallbackOverride, std::optional<TTSRoutingReason>(), "fallbackOverride");
    assign(m_lastReportedSubstitutedVoiceID, std::optional<QString>(), "lastReportedSubstitutedVoiceID");
    update();
}

void PlaybackRouting::setNetworkConnected(bool connected)
{
    assign(m_isNetworkConnected, connected, "isNetworkConnected");
}

void PlaybackRouting::startReading()
{
    assign(m_pendingCloudRestore, false, "pendingCloudRestore");
    m_enginesFailedThisPlayback.clear();
    if (m_fallbackOverride)
        clearFallbackOverride(false, FallbackNotice::userReset());
}

void PlaybackRouting::modeChangedByUser()
{
    if (m_fallbackOverride || m_pendingCloudRestore)
        clearFallbackOverride(true, FallbackNotice::none());
    update();
    m_fallbackUserResetSubject.send(std::monostate{});
}

bool PlaybackRouting::retireCloudFailureFallback()
{
    if (m_fallbackOverride != TTSRoutingReason::cloudFailureAutoFallback || !m_isNetworkConnected)
        return false;
    clearFallbackOverride(false, FallbackNotice::userReset());
    debug(QStringLiteral("[TTS.Service] cloud-failure fallback retired by voice pick - retrying cloud"));
    return true;
}

void PlaybackRouting::noteSubstitutedVoice(const QString& voiceId)
{
    assign(m_lastReportedSubstitutedVoiceID, std::optional<QString>(voiceId), "lastReportedSubstitutedVoiceID");
    update();
}

void PlaybackRouting::readingEnded()
{
    if (m_pendingCloudRestore) {
        assign(m_pendingCloudRestore, false, "pendingCloudRestore");
        m_host.dropChunkAudio();
        debug(
            QStringLiteral("[TTS.Service] deferred cloud restore discarded - playback ended before a chunk boundary"));
    }
    if (!m_isNetworkConnected || !m_fallbackOverride || m_fallbackOverride == TTSRoutingReason::localUnavailableCascade)
        return;
    dropOverride();
    debug(QStringLiteral("[TTS.Service] fallback session ended while online - override cleared"));
}

void PlaybackRouting::applyOfflineTransition()
{
    AudioSynthesisEngine* a = engineInUse();
    assign(m_isNetworkConnected, false, "isNetworkConnected");
    if (m_fallbackOverride == TTSRoutingReason::cloudFailureAutoFallback)
        assign(m_fallbackOverride, std::optional(TTSRoutingReason::offlineAutoFallback), "fallbackOverride");
    update();
    AudioSynthesisEngine* b = engineInUse();
    if (a == b)
        return;
    if (!m_host.isReadingInFlight())
        return;
    debug(QStringLiteral("[TTS.Service] network lost - switching engine mid-playback"));
    if (a) {
        m_host.captureOffsetFrom(a);
        a->stop();
    }
    m_host.dropRouteAudio();
    m_host.restartAtCurrentOffset();
}

void PlaybackRouting::applyOnlineTransition()
{
    AudioSynthesisEngine* a = engineInUse();
    assign(m_isNetworkConnected, true, "isNetworkConnected");
    AudioSynthesisEngine* b = engineInUse();
    if (m_fallbackOverride == TTSRoutingReason::localUnavailableCascade) {
        update();
        return;
    }
    if (!m_fallbackOverride && a == b) {
        m_fallbackUserResetSubject.send(std::monostate{});
        update();
        return;
    }
    if (m_host.isReadingInFlight()) {
        if (isSystemVoiceRef(m_host.routedVoice())) {
            clearFallbackOverride(
                false, FallbackNotice::recovery(m_fallbackOverride.value_or(TTSRoutingReason::offlineAutoFallback)));
            debug(QStringLiteral("[TTS.Service] network restored on system voice - override cleared immediately"));
        } else if (m_host.routedState() == AudioState::paused) {
            restoreCloudWhilePaused();
        } else {
            assign(m_pendingCloudRestore, true, "pendingCloudRestore");
            debug(QStringLiteral("[TTS.Service] network restored - recovery deferred to next chunk boundary"));
        }
    } else {
        dropOverride();
        debug(QStringLiteral("[TTS.Service] network restored while idle - override cleared, recovery not announced"));
    }
    update();
}

void PlaybackRouting::restoreCloudWhilePaused()
{
    AudioSynthesisEngine* engine = engineInUse();
    m_host.captureOffsetFrom(engine);
    assign(m_pendingCloudRestore, true, "pendingCloudRestore");
    applyPendingCloudRestoreIfNeeded(false);
    if (engine)
        engine->stop();
    m_host.restartAtCurrentOffset();
    debug(QStringLiteral("[TTS.Service] network restored while paused - swapped back to cloud in place"));
}

void PlaybackRouting::applyPendingCloudRestoreIfNeeded(bool announceRecovery)
{
    if (!m_pendingCloudRestore)
        return;
    if (m_fallbackOverride == TTSRoutingReason::localUnavailableCascade || !m_isNetworkConnected) {
        assign(m_pendingCloudRestore, false, "pendingCloudRestore");
        return;
    }
    const std::optional<TTSRoutingReason> r = m_fallbackOverride;
    // What the device made from here on is not what the cloud will say.
    m_host.dropRouteAudioFromCurrentChunk();
    clearFallbackOverride(true,
                          announceRecovery ? FallbackNotice::recovery(r.value_or(TTSRoutingReason::offlineAutoFallback))
                                           : FallbackNotice::userReset());
    QString recovery = QStringLiteral("implicit_offline_to_online");
    if (r == TTSRoutingReason::offlineAutoFallback)
        recovery = QStringLiteral("offline_to_online");
    else if (r == TTSRoutingReason::cloudFailureAutoFallback)
        recovery = QStringLiteral("cloud_recovered");
    m_host.routingTelemetry().fallbackRecovered(recovery, m_host.routedMode());
    debug(QStringLiteral("[TTS.Service] auto-fallback recovered at chunk boundary (") + recovery + QLatin1Char(')'));
}

bool PlaybackRouting::attemptAutoFallback(AudioSynthesisEngine& failed, EngineFailureKind kind,
                                          const std::exception_ptr& error)
{
    const PlaybackEngines engines = m_host.routedEngines();
    const std::optional<TTSRoutingReason> reason = autoFallbackReason(
        engines, failed, kind, inputs(m_host.routedMode()), m_enginesFailedThisPlayback);
    if (!reason)
        return false;
    m_enginesFailedThisPlayback.insert(&failed);
    const bool languageUnsupported = kind == EngineFailureKind::languageUnsupported && &failed == engines.local;
    if (languageUnsupported)
        debug(QStringLiteral("[TTS.Service] on-device language unsupported \u2192 ") + routingReasonName(*reason));
    else
        debug(QStringLiteral("[TTS.Service] auto-fallback triggered: ") + routingReasonName(*reason)
              + QStringLiteral(" due to ") + shortErrorTypeName(error));
    assign(m_fallbackOverride, reason, "fallbackOverride");
    assign(m_lastReportedSubstitutedVoiceID, std::optional<QString>(), "lastReportedSubstitutedVoiceID");
    // An unsupported language is the text's, not the network's: the cloud is not restored later.
    if (languageUnsupported)
        assign(m_pendingCloudRestore, false, "pendingCloudRestore");
    update();
    m_host.routingTelemetry().autoFallback(*reason, engines.telemetryName(&failed), m_host.routedMode(), error,
                                           m_host.routedVoice());
    failed.stop();
    m_host.dropRouteAudio();
    m_host.restartAtCurrentOffset();
    return true;
}

} // namespace vorela::playback
