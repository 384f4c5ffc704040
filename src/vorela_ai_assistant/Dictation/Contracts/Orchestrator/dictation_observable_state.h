#pragma once
// What the user interface watches of dictation: the observable state, one property with its
// change signal per field, signalled only on real changes, and the publisher of the public state
// and its events. Main thread.

#include "DictationSession/dictation_state.h"
#include "Foundation/stream.h"
#include "TranscriptFormatting/transcript_formatter.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace vorela {

// Defined with the secure-input hint, beside us in the folder order; opaque here.
enum class SecureInputCause;

class DictationObservableState final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(vorela::DictationState state READ state WRITE setState NOTIFY stateChanged)
    Q_PROPERTY(vorela::DictationActivationMode activationMode READ activationMode WRITE setActivationMode NOTIFY
                   activationModeChanged)
    Q_PROPERTY(std::optional<QString> lastTranscription READ lastTranscription WRITE setLastTranscription NOTIFY
                   lastTranscriptionChanged)
    Q_PROPERTY(float audioLevel READ audioLevel WRITE setAudioLevel NOTIFY audioLevelChanged)
    Q_PROPERTY(bool isCaptureLive READ isCaptureLive WRITE setIsCaptureLive NOTIFY isCaptureLiveChanged)
    Q_PROPERTY(bool isSilent READ isSilent WRITE setIsSilent NOTIFY isSilentChanged)
    Q_PROPERTY(bool hasNoMicSignal READ hasNoMicSignal WRITE setHasNoMicSignal NOTIFY hasNoMicSignalChanged)
    Q_PROPERTY(
        std::optional<QString> activeAppName READ activeAppName WRITE setActiveAppName NOTIFY activeAppNameChanged)
    Q_PROPERTY(std::optional<QString> activeAppBundleId READ activeAppBundleId WRITE setActiveAppBundleId NOTIFY
                   activeAppBundleIdChanged)
    Q_PROPERTY(std::optional<TranscriptFormatting::FormattingContext> formattingContextOverride READ
                   formattingContextOverride WRITE setFormattingContextOverride NOTIFY formattingContextOverrideChanged)
    Q_PROPERTY(std::optional<vorela::SecureInputCause> lastSecureInputCause READ lastSecureInputCause WRITE
                   setLastSecureInputCause NOTIFY lastSecureInputCauseChanged)

public:
    // Idle and clean, hands-free, nothing else known.
    DictationObservableState() = default;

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

    // Each setter signals only when the value differs from the stored one.
    void setState(DictationState value);
    void setActivationMode(DictationActivationMode value);
    void setLastTranscription(std::optional<QString> value);
    // Compared as a float: a NaN never equals what is stored, so it always signals.
    void setAudioLevel(float value);
    void setIsCaptureLive(bool value);
    void setIsSilent(bool value);
    void setHasNoMicSignal(bool value);
    void setActiveAppName(std::optional<QString> value);
    void setActiveAppBundleId(std::optional<QString> value);
    // The launch takes it as it is, never compared: every write signals, absent over absent too.
    void setFormattingContextOverride(std::optional<TranscriptFormatting::FormattingContext> value);
    void setLastSecureInputCause(std::optional<SecureInputCause> value);

Q_SIGNALS:
    void stateChanged();
    void activationModeChanged();
    void lastTranscriptionChanged();
    void audioLevelChanged();
    void isCaptureLiveChanged();
    void isSilentChanged();
    void hasNoMicSignalChanged();
    void activeAppNameChanged();
    void activeAppBundleIdChanged();
    void formattingContextOverrideChanged();
    void lastSecureInputCauseChanged();

private:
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

// The snapshot of `state` as it stands, for the active session of that id (none when idle).
StateEventSnapshot makeStateEventSnapshot(const DictationObservableState& state, std::optional<QUuid> sessionId);

struct DictationStateEvent
{
    DictationState state = DictationState::idle();
    StateEventSnapshot snapshot;
};

// The fan-out of the public state: the bare states and the state events. Subscribers see only
// what is published after they subscribe; the streams end when the publisher goes.
class DictationStatePublisher
{
public:
    // The state most recently published; idle and clean before the first.
    const DictationState& lastPublicState() const { return m_lastPublicState; }

    // Sends `state` on the state stream, then the state with `snapshot` on the event stream, and
    // answers true. Unless `force`, a state equal to the last one published sends nothing and
    // answers false (a changed snapshot alone is no news).
    bool publish(const DictationState& state, const StateEventSnapshot& snapshot, bool force);

    fdn::Broadcaster<DictationState> stateBroadcaster;
    fdn::Broadcaster<DictationStateEvent> stateEventBroadcaster;

private:
    DictationState m_lastPublicState = DictationState::idle();
};

} // namespace vorela
