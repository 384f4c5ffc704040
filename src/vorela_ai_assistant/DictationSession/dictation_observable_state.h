#pragma once
// What the user interface watches of dictation: the observable state, whose setters tell the
// observers only of real changes, and the publisher of the public state and its events.
// Main thread.

#include "Dictation/dictation_state.h"
#include "Foundation/stream.h"
#include "Foundation/value.h"
#include "TranscriptFormatting/transcript_formatter.h"

#include <QString>
#include <QUuid>

#include <cmath>
#include <optional>
#include <variant>

namespace vorela {

// Defined with the secure-input hint, beside us in the folder order; opaque here.
enum class SecureInputCause;

class DictationObservableState
{
public:
    const DictationState& state() const { return m_state; }
    DictationActivationMode activationMode() const { return m_activationMode; }
    const std::optional<QString>& lastTranscription() const { return m_lastTranscription; }
    float audioLevel() const { return m_audioLevel; }
    bool isCaptureLive() const { return m_isCaptureLive; }
    bool isSilent() const { return m_isSilent; }
    bool hasNoMicSignal() const { return m_hasNoMicSignal; }
    const std::optional<QString>& activeAppName() const { return m_activeAppName; }
    const std::optional<QString>& activeAppBundleId() const { return m_activeAppBundleId; }
    const std::optional<TranscriptFormatting::FormattingContext>& formattingContextOverride() const
    {
        return m_formattingContextOverride;
    }
    const std::optional<SecureInputCause>& lastSecureInputCause() const { return m_lastSecureInputCause; }

    void setState(DictationState value) { assign(m_state, std::move(value)); }
    void setActivationMode(DictationActivationMode value) { assign(m_activationMode, value); }
    void setLastTranscription(std::optional<QString> value) { assign(m_lastTranscription, std::move(value)); }
    // A NaN never equals what is stored, so it always notifies.
    void setAudioLevel(float value) { assign(m_audioLevel, value); }
    void setIsCaptureLive(bool value) { assign(m_isCaptureLive, value); }
    void setIsSilent(bool value) { assign(m_isSilent, value); }
    void setHasNoMicSignal(bool value) { assign(m_hasNoMicSignal, value); }
    void setActiveAppName(std::optional<QString> value) { assign(m_activeAppName, std::move(value)); }
    void setActiveAppBundleId(std::optional<QString> value) { assign(m_activeAppBundleId, std::move(value)); }
    // Every write notifies, also absent over absent.
    void setFormattingContextOverride(std::optional<TranscriptFormatting::FormattingContext> value)
    {
        m_formattingContextOverride = std::move(value);
        m_changes.send({});
    }
    void setLastSecureInputCause(std::optional<SecureInputCause> value) { assign(m_lastSecureInputCause, value); }

    // One value after each change, on the writing thread.
    fdn::Subject<std::monostate>& changes() { return m_changes; }

private:
    template<typename T>
    void assign(T& field, T value)
    {
        if (field == value)
            return;
        field = std::move(value);
        m_changes.send({});
    }

    DictationState m_state = DictationState::idle();
    DictationActivationMode m_activationMode = DictationActivationMode::handsFree;
    std::optional<QString> m_lastTranscription;
    float m_audioLevel = 0;
    bool m_isCaptureLive = false;
    bool m_isSilent = false;
    bool m_hasNoMicSignal = false;
    std::optional<QString> m_activeAppName;
    std::optional<QString> m_activeAppBundleId;
    std::optional<TranscriptFormatting::FormattingContext> m_formattingContextOverride;
    std::optional<SecureInputCause> m_lastSecureInputCause;
    fdn::Subject<std::monostate> m_changes;
};

// The active session at the moment a state is published.
struct StateEventSnapshot
{
    std::optional<QUuid> sessionId;
    std::optional<QString> appName;
    std::optional<QString> bundleId;
    std::optional<QString> lastTranscription;
    float audioLevel = 0;
    DictationActivationMode activationMode = DictationActivationMode::handsFree;
};

struct DictationStateEvent
{
    DictationState state = DictationState::idle();
    StateEventSnapshot snapshot;
};

// The fan-out of the public state; subscribers see only what is published after they subscribe.
struct DictationStatePublisher
{
    DictationState lastPublicState = DictationState::idle();
    fdn::Broadcaster<DictationState> stateBroadcaster;
    fdn::Broadcaster<DictationStateEvent> stateEventBroadcaster;
};

} // namespace vorela
