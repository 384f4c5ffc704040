#pragma once
// The vocabulary the whole dictation feature speaks about a dictation as the user sees it: what
// it is doing, how it was started, how it failed, and the one tooltip the pill shows. Plain values
// with value equality; none is stored or sent anywhere.

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace VRLDesignKit {
struct SemanticColor;
}

namespace DictationFlow {

// How the running session was started.
enum class DictationActivationMode { hold, handsFree };

enum class TooltipSeverity { info, error };

// Icons and accents of the tooltip views: the design kit's "commonOrange" or "commonAlwaysWhite".
const VRLDesignKit::SemanticColor& color(TooltipSeverity severity);
QString iconName(TooltipSeverity severity);

// Why secure input blocked a dictation; the raw values are the case names.
enum class SecureInputCause { focusedFieldIsSecure, elsewhereOnSystem, handsFreeUndeliverable, ambiguous };

QString rawValue(SecureInputCause cause);
// Exact, case-sensitive.
std::optional<SecureInputCause> secureInputCauseFromRawValue(const QString& raw);
inline size_t qHash(SecureInputCause cause, size_t seed = 0)
{
    return ::qHash(rawValue(cause), seed);
}

// A failure shown in the pill; stored and compared, never thrown.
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

// The case names.
QString rawValue(DictationActivationMode mode);
QString rawValue(DictationError error);
// "DictationFlow.DictationError.<case>".
QString qualifiedName(DictationError error);
// "dictation.error.<case>", except "dictation.error.noMicrophone" for `noMicrophoneAvailable`.
QString localisationKey(DictationError error);
// Looked up anew on every call; a missing entry shows the default text where there is one, else
// the key.
QString message(DictationError error);
// `info` for `noMicSignal` only.
TooltipSeverity severity(DictationError error);

// What of a dictation whose text arrived this computer could not keep, the worst part: its row in
// the history (and so all of it), all of its recording, or part of it. `diskFull` when a write
// failed for want of space (or quota). `historyLater` when the row waits for the history to open
// and goes into it then: with `history`, that is all that was not kept yet.
struct DictationNotKept
{
    enum class What { history, recording, partOfRecording };
    What what = What::recording;
    bool diskFull = false;
    bool historyLater = false;

    friend bool operator==(const DictationNotKept&, const DictationNotKept&) = default;
};

// The case name.
QString rawValue(DictationNotKept::What what);
// "dictation.pill.tooltip.notKept.<what>", with ".historyLater" after it when the row goes in
// later, then ".diskFull" when the disk was full.
QString localisationKey(const DictationNotKept& notKept);
// The pill's sentence: what happened to the text, what was not kept and why.
QString message(const DictationNotKept& notKept);

// How the last dictation ended; only `error` and `notKept` carry a value.
class DictationIdleContext
{
public:
    enum class Kind {
        error,
        clean,
        micDisconnected,
        clipboardFallback,
        secureInputBlocked,
        copyOffer,
        noSpeech,
        notKept,
        partialText
    };

    static DictationIdleContext error(DictationError error) { return DictationIdleContext(Kind::error, error); }
    static DictationIdleContext clean() { return DictationIdleContext(Kind::clean); }
    static DictationIdleContext micDisconnected() { return DictationIdleContext(Kind::micDisconnected); }
    static DictationIdleContext clipboardFallback() { return DictationIdleContext(Kind::clipboardFallback); }
    static DictationIdleContext secureInputBlocked() { return DictationIdleContext(Kind::secureInputBlocked); }
    static DictationIdleContext copyOffer() { return DictationIdleContext(Kind::copyOffer); }
    static DictationIdleContext noSpeech() { return DictationIdleContext(Kind::noSpeech); }
    // The text was delivered; part of the dictation was not kept on this computer.
    static DictationIdleContext notKept(DictationNotKept what)
    {
        DictationIdleContext context(Kind::notKept);
        context.m_notKept = what;
        return context;
    }
    // The text typed is what was heard before the final transcript failed to come; the whole
    // recording waits in the history for a retry.
    static DictationIdleContext partialText() { return DictationIdleContext(Kind::partialText); }

    Kind kind() const { return m_kind; }
    // Present exactly for `error`.
    std::optional<DictationError> dictationError() const { return m_error; }
    // Present exactly for `notKept`.
    std::optional<DictationNotKept> notKeptPart() const { return m_notKept; }

    // The case name; `error` as "error(DictationFlow.DictationError.<case>)", `notKept` as
    // "notKept(<what>)", with ", historyLater" and ", diskFull" before the parenthesis as they hold.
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
    std::optional<DictationNotKept> m_notKept;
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
    bool isIdle() const { return m_case == Case::idle; }
    // Recording, transcribing or inserting.
    bool isInProgress() const
    {
        return m_case == Case::recording || m_case == Case::transcribing || m_case == Case::inserting;
    }
    bool isIdleOrCancelled() const { return !isInProgress(); }
    // The case name; idle as "idle(DictationFlow.DictationState.IdleContext.<context>)".
    QString description() const;

    friend bool operator==(const DictationState&, const DictationState&) = default;

private:
    DictationState(Case c, IdleContext context) : m_case(c), m_idleContext(context) {}
    Case m_case;
    IdleContext m_idleContext;
};

// The one tooltip the pill shows above itself; holders keep an optional value. Only
// `secureInputBlocked`, `error` and `notKept` carry a value.
class DictationTooltip
{
public:
    enum class Case {
        secureInputBlocked,
        error,
        instruction,
        silence,
        noSpeech,
        clipboardFallback,
        microphoneDisconnected,
        noMicSignal,
        copyOffer,
        noMicrophoneAvailable,
        offlineModelNotAvailable,
        speechRecognitionPermissionDenied,
        retryTranscription,
        notKept,
        partialText,
        clipboardNotGivenBack
    };

    static DictationTooltip secureInputBlocked(SecureInputCause cause)
    {
        return DictationTooltip(Case::secureInputBlocked, cause, std::nullopt);
    }
    static DictationTooltip error(DictationError error) { return DictationTooltip(Case::error, std::nullopt, error); }
    static DictationTooltip instruction() { return DictationTooltip(Case::instruction); }
    static DictationTooltip silence() { return DictationTooltip(Case::silence); }
    static DictationTooltip noSpeech() { return DictationTooltip(Case::noSpeech); }
    static DictationTooltip clipboardFallback() { return DictationTooltip(Case::clipboardFallback); }
    static DictationTooltip microphoneDisconnected() { return DictationTooltip(Case::microphoneDisconnected); }
    static DictationTooltip noMicSignal() { return DictationTooltip(Case::noMicSignal); }
    static DictationTooltip copyOffer() { return DictationTooltip(Case::copyOffer); }
    static DictationTooltip noMicrophoneAvailable() { return DictationTooltip(Case::noMicrophoneAvailable); }
    static DictationTooltip offlineModelNotAvailable() { return DictationTooltip(Case::offlineModelNotAvailable); }
    static DictationTooltip speechRecognitionPermissionDenied()
    {
        return DictationTooltip(Case::speechRecognitionPermissionDenied);
    }
    static DictationTooltip retryTranscription() { return DictationTooltip(Case::retryTranscription); }
    static DictationTooltip notKept(DictationNotKept what)
    {
        DictationTooltip tooltip(Case::notKept);
        tooltip.m_notKept = what;
        return tooltip;
    }
    static DictationTooltip partialText() { return DictationTooltip(Case::partialText); }
    // The user's clipboard was asked back and the desktop ignored the write: it still holds the
    // dictation's text; another try may take.
    static DictationTooltip clipboardNotGivenBack() { return DictationTooltip(Case::clipboardNotGivenBack); }

    Case tooltipCase() const { return m_case; }
    std::optional<SecureInputCause> secureInputCause() const { return m_cause; }
    std::optional<DictationError> dictationError() const { return m_error; }
    std::optional<DictationNotKept> notKeptPart() const { return m_notKept; }

    friend bool operator==(const DictationTooltip&, const DictationTooltip&) = default;

private:
    explicit DictationTooltip(Case c, std::optional<SecureInputCause> cause = std::nullopt,
                              std::optional<DictationError> error = std::nullopt)
        : m_case(c)
        , m_cause(cause)
        , m_error(error)
    {
    }
    Case m_case;
    std::optional<SecureInputCause> m_cause;
    std::optional<DictationError> m_error;
    std::optional<DictationNotKept> m_notKept;
};

} // namespace DictationFlow
