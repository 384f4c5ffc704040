#include "Dictation/Contracts/Orchestrator/dictation_observable_state.h"

namespace vorela {

namespace {

// Stores `value`; true when it differs from what was there.
template<typename T>
bool store(T& field, T value)
{
    if (field == value)
        return false;
    field = std::move(value);
    return true;
}

} // namespace

void DictationObservableState::setState(DictationState value)
{
    if (store(m_state, std::move(value)))
        Q_EMIT stateChanged();
}

void DictationObservableState::setActivationMode(DictationActivationMode value)
{
    if (store(m_activationMode, value))
        Q_EMIT activationModeChanged();
}

void DictationObservableState::setLastTranscription(std::optional<QString> value)
{
    if (store(m_lastTranscription, std::move(value)))
        Q_EMIT lastTranscriptionChanged();
}

void DictationObservableState::setAudioLevel(float value)
{
    if (store(m_audioLevel, value))
        Q_EMIT audioLevelChanged();
}

void DictationObservableState::setIsCaptureLive(bool value)
{
    if (store(m_isCaptureLive, value))
        Q_EMIT isCaptureLiveChanged();
}

void DictationObservableState::setIsSilent(bool value)
{
    if (store(m_isSilent, value))
        Q_EMIT isSilentChanged();
}

void DictationObservableState::setHasNoMicSignal(bool value)
{
    if (store(m_hasNoMicSignal, value))
        Q_EMIT hasNoMicSignalChanged();
}

void DictationObservableState::setActiveAppName(std::optional<QString> value)
{
    if (store(m_activeAppName, std::move(value)))
        Q_EMIT activeAppNameChanged();
}

void DictationObservableState::setActiveAppBundleId(std::optional<QString> value)
{
    if (store(m_activeAppBundleId, std::move(value)))
        Q_EMIT activeAppBundleIdChanged();
}

void DictationObservableState::setFormattingContextOverride(
    std::optional<TranscriptFormatting::FormattingContext> value)
{
    m_formattingContextOverride = std::move(value);
    Q_EMIT formattingContextOverrideChanged();
}

void DictationObservableState::setLastSecureInputCause(std::optional<SecureInputCause> value)
{
    if (store(m_lastSecureInputCause, value))
        Q_EMIT lastSecureInputCauseChanged();
}

bool DictationStatePublisher::publish(const DictationState& state, const StateEventSnapshot& snapshot, bool force)
{
    if (!force && state == m_lastPublicState)
        return false;
    m_lastPublicState = state;
    stateBroadcaster.send(state);
    stateEventBroadcaster.send(DictationStateEvent{state, snapshot});
    return true;
}

StateEventSnapshot makeStateEventSnapshot(const DictationObservableState& state, std::optional<QUuid> sessionId)
{
    StateEventSnapshot snapshot;
    snapshot.sessionId = sessionId;
    snapshot.appName = state.activeAppName();
    snapshot.bundleId = state.activeAppBundleId();
    snapshot.lastTranscription = state.lastTranscription();
    snapshot.audioLevel = state.audioLevel();
    snapshot.activationMode = state.activationMode();
    return snapshot;
}

} // namespace vorela
