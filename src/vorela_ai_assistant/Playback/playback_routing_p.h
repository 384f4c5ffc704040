// Where a reading goes when the network or an engine fails, and back: the fallback override,
// the cloud restore deferred to a chunk boundary, the network flag, the engines that failed in
// this reading and the routing record the displays follow. It moves a reading in flight through
// its host, which owns the chunks, the audio and the engines' offsets. Main thread.
#pragma once

#include "Playback/engine_routing_p.h"
#include "Playback/playback_telemetry_p.h"
#include "Playback/playback_types.h"

#include "Foundation/log.h"
#include "Foundation/stream.h"

#include <optional>
#include <set>
#include <variant>

namespace vorela::playback {

// What the routing reads of the reading and asks of it.
class RoutingHost
{
public:
    virtual ~RoutingHost() = default;
    virtual PlaybackEngines routedEngines() const = 0;
    virtual SynthesisMode routedMode() const = 0;
    virtual AudioState routedState() const = 0;
    virtual VoiceRef routedVoice() const = 0;
    virtual bool isReadingInFlight() const = 0;
    // The spoken offset is taken from `engine` when it is a player that knows it.
    virtual void captureOffsetFrom(AudioSynthesisEngine* engine) = 0;
    // The reading starts again at its spoken offset on the engine routed now.
    virtual void restartAtCurrentOffset() = 0;
    // What the old route made and fetched is not what the new one says.
    virtual void dropRouteAudio() = 0;
    // From the current chunk on.
    virtual void dropRouteAudioFromCurrentChunk() = 0;
    // The reading's audio and what is being fetched for it.
    virtual void dropChunkAudio() = 0;
    virtual PlaybackTelemetry& routingTelemetry() = 0;
};

class PlaybackRouting
{
public:
    // `propertyChanges` hears the name of each routing property that changes.
    PlaybackRouting(RoutingHost& host, fdn::Broadcaster<QString>& propertyChanges);

    std::optional<TTSRoutingReason> fallbackOverride() const { return m_fallbackOverride; }
    bool pendingCloudRestore() const { return m_pendingCloudRestore; }
    bool isNetworkConnected() const { return m_isNetworkConnected; }
    const TTSRoutingState& routingState() const { return m_routingState; }
    RoutingInputs inputs(SynthesisMode mode) const;
    // The engine the host's mode and voice route to now.
    AudioSynthesisEngine* engineInUse() const;

    fdn::AsyncStream<TTSRoutingState> routingStates() { return m_routingStateSubject.subscribe(m_routingState); }
    fdn::AsyncStream<TTSRoutingReason> recoveries() { return m_fallbackRecoverySubject.subscribe(); }
    fdn::AsyncStream<std::monostate> userResets() { return m_fallbackUserResetSubject.subscribe(); }

    // The record follows the inputs, the reading's state and its voice.
    void update();
    void clearFallbackOverride(bool clearPendingRestore, FallbackNotice notice);
    void setNetworkConnected(bool connected);
    // A new text: no restore waits, no engine has failed, a fallback ends.
    void startReading();
    // The user picked a mode: any fallback ends, and the displays hear of the reset.
    void modeChangedByUser();
    // A picked voice retries the cloud after a cloud failure while online; true when it did.
    bool retireCloudFailureFallback();
    // An on-device voice stood in for the one picked.
    void noteSubstitutedVoice(const QString& voiceId);
    // The reading went idle: a deferred restore is dropped, and an override ends when online.
    void readingEnded();

    // The network, debounced: its loss moves a reading off the cloud, its return back.
    void applyOfflineTransition();
    void applyOnlineTransition();
    // At a chunk boundary: the deferred return to the cloud happens now.
    void applyPendingCloudRestoreIfNeeded(bool announceRecovery);
    // Moves the reading off `failed` when a route is left; false when the reading ends there.
    bool attemptAutoFallback(AudioSynthesisEngine& failed, EngineFailureKind kind, const std::exception_ptr& error);

private:
    template<typename T>
    void assign(T& field, const T& value, const char* name)
    {
        if (field == value)
            return;
        field = value;
        m_propertyChanges.send(QString::fromLatin1(name));
    }
    void dropOverride();
    void restoreCloudWhilePaused();
    void debug(const QString& message) const;

    RoutingHost& m_host;
    fdn::Broadcaster<QString>& m_propertyChanges;
    TTSRoutingState m_routingState{TTSEngine::vorelaCloud, SynthesisMode::networkRequest};
    fdn::Broadcaster<TTSRoutingState> m_routingStateSubject;
    fdn::Broadcaster<TTSRoutingReason> m_fallbackRecoverySubject;
    fdn::Broadcaster<std::monostate> m_fallbackUserResetSubject;
    std::optional<TTSRoutingReason> m_fallbackOverride;
    std::set<const AudioSynthesisEngine*> m_enginesFailedThisPlayback;
    bool m_pendingCloudRestore = false;
    std::optional<QString> m_lastReportedSubstitutedVoiceID;
    bool m_isNetworkConnected = true;
    fdn::Logger m_log{QStringLiteral("AudioService.Pipeline")};
};

} // namespace vorela::playback
