#pragma once
// What a dictation is asked to do and what the user interface shows of it: the values the
// orchestrator, the session core loop and the shortcut dispatch share.

#include <QString>

#include <optional>

namespace vorela {

// How a dictation records.
enum class DictationActivationMode { hold, handsFree };
// Where a start request came from.
enum class DictationTrigger { click, hotkey };
// How a stop was asked for.
enum class DictationStopMethod { stopButton, shortcut, undo, cancel };

enum class DictationError {
    permissionDenied,
    noMicrophoneAvailable,
    startFailed,
    transcriptionFailed,
    offlineModelNotAvailable,
    speechRecognitionPermissionDenied,
    noMicSignal,
    networkUnavailable,
    microphoneInterrupted
};

// The case names, which are also the raw values.
QString rawValue(DictationActivationMode mode);
QString rawValue(DictationTrigger trigger);
QString rawValue(DictationStopMethod method);
QString rawValue(DictationError error);
// "DictationFlow.DictationError.<case>".
QString qualifiedName(DictationError error);

// How the last dictation ended; only `error` carries a value.
class DictationIdleContext
{
public:
    enum class Kind { error, clean, micDisconnected, clipboardFallback, secureInputBlocked, copyOffer, noSpeech };

    static DictationIdleContext error(DictationError error) { return DictationIdleContext(Kind::error, error); }
    static DictationIdleContext clean() { return DictationIdleContext(Kind::clean); }
    static DictationIdleContext micDisconnected() { return DictationIdleContext(Kind::micDisconnected); }
    static DictationIdleContext clipboardFallback() { return DictationIdleContext(Kind::clipboardFallback); }
    static DictationIdleContext secureInputBlocked() { return DictationIdleContext(Kind::secureInputBlocked); }
    static DictationIdleContext copyOffer() { return DictationIdleContext(Kind::copyOffer); }
    static DictationIdleContext noSpeech() { return DictationIdleContext(Kind::noSpeech); }

    Kind kind() const { return m_kind; }
    // Present exactly for `error`.
    std::optional<DictationError> dictationError() const { return m_error; }

    // The case name; `error` as "error(DictationFlow.DictationError.<case>)".
    QString description() const;
    // "DictationFlow.DictationState.IdleContext." followed by the description.
    QString qualifiedDescription() const;

    friend bool operator==(const DictationIdleContext&, const DictationIdleContext&) = default;

private:
    explicit DictationIdleContext(Kind kind, std::optional<DictationError> error = std::nullopt)
        : m_kind(kind)
        , m_error(error)
    {
    }
    Kind m_kind;
    std::optional<DictationError> m_error;
};

class DictationState
{
public:
    enum class Case { idle, recording, transcribing, inserting, cancelled };
    using IdleContext = DictationIdleContext;

    static DictationState idle(IdleContext context = IdleContext::clean())
    {
        return DictationState(Case::idle, context);
    }
    static DictationState recording() { return DictationState(Case::recording, IdleContext::clean()); }
    static DictationState transcribing() { return DictationState(Case::transcribing, IdleContext::clean()); }
    static DictationState inserting() { return DictationState(Case::inserting, IdleContext::clean()); }
    static DictationState cancelled() { return DictationState(Case::cancelled, IdleContext::clean()); }

    Case stateCase() const { return m_case; }
    // Meaningful for `idle` only (clean otherwise).
    const IdleContext& idleContext() const { return m_idleContext; }
    // Recording, transcribing or inserting.
    bool isBusy() const
    {
        return m_case == Case::recording || m_case == Case::transcribing || m_case == Case::inserting;
    }
    // The case name; idle as "idle(DictationFlow.DictationState.IdleContext.<context>)".
    QString description() const;

    friend bool operator==(const DictationState&, const DictationState&) = default;

private:
    DictationState(Case c, IdleContext context) : m_case(c), m_idleContext(context) {}
    Case m_case;
    IdleContext m_idleContext;
};

} // namespace vorela
