#pragma once
// The vocabulary of a dictation session: its identifier, the events fed to the session reducer,
// the effects it emits, the lane each effect runs on and the small values inside them. All are
// plain values compared member-wise; text forms are in session_journal_text.cpp.

#include "DictationSession/dictation_state.h"

#include <QString>
#include <QUuid>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <type_traits>
#include <optional>
#include <variant>
#include <vector>

namespace vorela {

struct SessionID
{
    QUuid rawValue;

    // A fresh random identifier.
    static SessionID make();
    // The first 8 hexadecimal digits of the canonical upper-case text.
    QString shortForm() const;

    friend bool operator==(const SessionID&, const SessionID&) = default;
};

// The first 8 hexadecimal digits of `uuid`'s canonical upper-case text.
QString shortUuid(const QUuid& uuid);
// Seconds as whole milliseconds, truncated toward zero; "nan", "inf" and "-inf" for the values
// that have no number, and saturated beyond 64 bits.
QString millisecondsText(double seconds);
// Seconds in the shortest form that reads back to the same value ("2.0", "0.5"), then " seconds".
QString durationText(std::chrono::nanoseconds duration);

// An error as received, compared by its text: two values of equal text are equal, whatever
// their types or identities.
class SessionErrorValue
{
public:
    SessionErrorValue() = default;
    // The text is the exception's what(), or "unknown error" for one that is not std::exception.
    explicit SessionErrorValue(std::exception_ptr error);
    explicit SessionErrorValue(QString text) : m_text(std::move(text)) {}

    const QString& text() const { return m_text; }
    const std::exception_ptr& error() const { return m_error; }

    friend bool operator==(const SessionErrorValue& a, const SessionErrorValue& b) { return a.m_text == b.m_text; }

private:
    QString m_text;
    std::exception_ptr m_error;
};

enum class StopContext { clean, micDisconnected, noMicSignal, clipboardFallback, copyOffer, secureInputBlocked };
enum class SoundCue { stop, error };
enum class HoldOutcomeValue { superseded, proceedWithStop, alreadyCleaned };
enum class TimerKey { holdFallback, undo };
enum class SessionStartBlock { secureInput, microphonePermissionDenied };

// Every SessionStartBlock, in declaration order.
const std::vector<SessionStartBlock>& allSessionStartBlocks();

QString caseName(StopContext value);
QString caseName(SoundCue value);
QString caseName(HoldOutcomeValue value);
QString caseName(TimerKey value);
QString caseName(SessionStartBlock value);

class StartupFailure
{
public:
    enum class Kind {
        startFailed,
        permissionDenied,
        noMicrophoneAvailable,
        offlineModelNotAvailable,
        speechRecognitionPermissionDenied,
        networkUnavailable
    };
    static StartupFailure startFailed(SessionErrorValue underlying)
    {
        return {Kind::startFailed, std::move(underlying)};
    }
    static StartupFailure of(Kind kind) { return {kind, {}}; }

    Kind kind() const { return m_kind; }
    // Meaningful for `startFailed` only.
    const SessionErrorValue& underlying() const { return m_underlying; }
    // "permissionDenied", or "startFailed(underlying: <text>)".
    QString description() const;

    friend bool operator==(const StartupFailure&, const StartupFailure&) = default;

private:
    StartupFailure(Kind kind, SessionErrorValue underlying) : m_kind(kind), m_underlying(std::move(underlying)) {}
    Kind m_kind;
    SessionErrorValue m_underlying;
};

class RuntimeFailure
{
public:
    enum class Kind {
        offlineSTTUnavailable,
        unknownManagerError,
        transcriptionFailed,
        permissionRevoked,
        microphoneInterrupted
    };
    static RuntimeFailure offlineSTTUnavailable(DictationError error)
    {
        return {Kind::offlineSTTUnavailable, error, {}};
    }
    static RuntimeFailure unknownManagerError(SessionErrorValue underlying)
    {
        return {Kind::unknownManagerError, std::nullopt, std::move(underlying)};
    }
    static RuntimeFailure of(Kind kind) { return {kind, std::nullopt, {}}; }

    Kind kind() const { return m_kind; }
    // Present for `offlineSTTUnavailable` only.
    std::optional<DictationError> dictationError() const { return m_error; }
    // Meaningful for `unknownManagerError` only.
    const SessionErrorValue& underlying() const { return m_underlying; }
    QString description() const;

    friend bool operator==(const RuntimeFailure&, const RuntimeFailure&) = default;

private:
    RuntimeFailure(Kind kind, std::optional<DictationError> error, SessionErrorValue underlying)
        : m_kind(kind)
        , m_error(error)
        , m_underlying(std::move(underlying))
    {
    }
    Kind m_kind;
    std::optional<DictationError> m_error;
    SessionErrorValue m_underlying;
};

class TranscriptionOutcome
{
public:
    enum class Kind { success, sttError, userSilence, sttTimeout };
    static TranscriptionOutcome success(QString text) { return {Kind::success, std::move(text), {}}; }
    static TranscriptionOutcome sttError(SessionErrorValue underlying)
    {
        return {Kind::sttError, {}, std::move(underlying)};
    }
    static TranscriptionOutcome userSilence() { return {Kind::userSilence, {}, {}}; }
    static TranscriptionOutcome sttTimeout() { return {Kind::sttTimeout, {}, {}}; }

    Kind kind() const { return m_kind; }
    // The text of `success`.
    const QString& text() const { return m_text; }
    const SessionErrorValue& underlying() const { return m_underlying; }

    friend bool operator==(const TranscriptionOutcome&, const TranscriptionOutcome&) = default;

private:
    TranscriptionOutcome(Kind kind, QString text, SessionErrorValue underlying)
        : m_kind(kind)
        , m_text(std::move(text))
        , m_underlying(std::move(underlying))
    {
    }
    Kind m_kind;
    QString m_text;
    SessionErrorValue m_underlying;
};

// Where the transcript went into the target field; lengths and positions in UTF-16 code units.
struct EditCaptureInsertionAnchor
{
    QString preInsertionValue;
    std::ptrdiff_t selectionUTF16Length = 0;
    std::optional<std::ptrdiff_t> selectionValueUTF16Location{};
    bool allowsDeferredWholeFieldInsertion = false;

    friend bool operator==(const EditCaptureInsertionAnchor&, const EditCaptureInsertionAnchor&) = default;
};

// What a finished stop or retry produced.
struct StopOutcomeValue
{
    DictationIdleContext idleContext = DictationIdleContext::clean();
    TranscriptionOutcome transcriptionOutcome = TranscriptionOutcome::userSilence();
    std::ptrdiff_t wordCount = 0;
    bool usedClipboardFallback = false;
    bool didInsertText = false;
    std::optional<QString> targetBundleId{};
    std::optional<std::int32_t> targetProcessIdentifier{};
    std::optional<std::uintptr_t> targetElementIdentifier{};
    std::optional<QString> ownBundleId{};
    std::optional<QString> editCaptureServerSessionId{};
    std::optional<EditCaptureInsertionAnchor> editCaptureInsertionAnchor{};
    bool editCaptureAlreadyArmed = false;

    friend bool operator==(const StopOutcomeValue&, const StopOutcomeValue&) = default;
};

// An event fed into the session reducer. `id` is always the session the event concerns.
class SessionEvent
{
public:
    struct StartRequested
    {
        DictationActivationMode mode;
        DictationTrigger trigger;
        std::optional<SessionStartBlock> blockedBy;
    };
    struct LaunchSucceeded
    {
        SessionID id;
        bool processingRequired;
    };
    struct LaunchFailed
    {
        SessionID id;
        StartupFailure error;
    };
    struct StopRequested
    {
        SessionID id;
        DictationStopMethod method;
        double elapsedSinceStart; // seconds
    };
    struct TranscribeOnlyRequested
    {
        SessionID id;
    };
    struct HoldReleased
    {
        SessionID id;
        double pressDuration; // seconds
        bool canHandOff;
    };
    struct HandsFreeActivated
    {
        SessionID id;
    };
    struct CancelRequested
    {
        SessionID id;
    };
    // The key that started the session was part of a shortcut of the user's: the session goes
    // as if it never began, with nothing kept, typed, shown or played.
    struct DiscardRequested
    {
        SessionID id;
    };
    struct UndoRequested
    {
        SessionID id;
    };
    struct TimerFired
    {
        SessionID id;
        TimerKey key;
    };
    struct StopCommitted
    {
        SessionID id;
        StopOutcomeValue outcome;
    };
    struct StopWedged
    {
        SessionID id;
        bool hasRecoverableTranscript;
    };
    struct MicDisconnected
    {
        SessionID id;
    };
    struct NoMicSignal
    {
        SessionID id;
    };
    struct MicSignalRestored
    {
        SessionID id;
    };
    struct ManagerFailed
    {
        SessionID id;
        RuntimeFailure error;
    };
    struct TeardownComplete
    {
        SessionID id;
    };
    struct RuntimeMissing
    {
        SessionID id;
    };
    struct RetryRequested
    {
        QUuid sessionRowId;
    };
    struct RetryFinished
    {
        QUuid sessionRowId;
        StopOutcomeValue outcome;
    };
    struct AuthUserChanged
    {
    };

    using Value =
        std::variant<StartRequested, LaunchSucceeded, LaunchFailed, StopRequested, TranscribeOnlyRequested,
                     HoldReleased, HandsFreeActivated, CancelRequested, DiscardRequested, UndoRequested, TimerFired,
                     StopCommitted, StopWedged, MicDisconnected, NoMicSignal, MicSignalRestored, ManagerFailed,
                     TeardownComplete, RuntimeMissing, RetryRequested, RetryFinished, AuthUserChanged>;

    template<typename Case>
    requires std::is_constructible_v<Value, Case> SessionEvent(Case value) // NOLINT(google-explicit-constructor)
        : m_value(std::move(value))
    {
    }

    const Value& value() const { return m_value; }
    template<typename Case>
    const Case* as() const
    {
        return std::get_if<Case>(&m_value);
    }

    // Absent for startRequested, retryRequested, retryFinished and authUserChanged.
    std::optional<SessionID> sessionID() const;
    // The case name, as in "stopRequested".
    QString name() const;
    // The journal text.
    QString description() const;

private:
    Value m_value;
};

// The serial lane an effect runs on: one session and one watchdog lane per session, and the
// recorder, telemetry and projection lanes shared by all.
struct EffectLane
{
    enum class Kind { session, recorder, telemetry, projection, watchdog };
    Kind kind = Kind::recorder;
    std::optional<SessionID> id{};

    static EffectLane session(SessionID id) { return {Kind::session, id}; }
    static EffectLane recorder() { return {Kind::recorder, std::nullopt}; }
    static EffectLane telemetry() { return {Kind::telemetry, std::nullopt}; }
    static EffectLane projection() { return {Kind::projection, std::nullopt}; }
    static EffectLane watchdog(SessionID id) { return {Kind::watchdog, id}; }

    // The case's declaration index, then the identifier where there is one.
    std::size_t hash() const;

    friend bool operator==(const EffectLane&, const EffectLane&) = default;
};

struct EffectLaneHash
{
    std::size_t operator()(const EffectLane& lane) const { return lane.hash(); }
};

// An effect emitted by the reducer, carried out by the executor its case selects.
class SessionEffect
{
public:
    struct BeginPreroll
    {
        SessionID id;
    };
    struct BuildRuntime
    {
        SessionID id;
        DictationActivationMode mode;
        DictationTrigger trigger;
    };
    struct Launch
    {
        SessionID id;
    };
    struct AbortLaunch
    {
        SessionID id;
    };
    struct ObserveStreams
    {
        SessionID id;
    };
    struct CommitStop
    {
        SessionID id;
        DictationStopMethod method;
        StopContext context;
        bool transcribeOnly;
    };
    struct TrackCancelled
    {
        SessionID id;
    };
    struct AbortStop
    {
        SessionID id;
    };
    struct ArmWatchdog
    {
        SessionID id;
    };
    struct DisarmWatchdog
    {
        SessionID id;
    };
    struct ArmTimer
    {
        SessionID id;
        TimerKey key;
        std::chrono::nanoseconds duration;
    };
    struct CancelTimer
    {
        SessionID id;
        TimerKey key;
    };
    struct SuspendRecording
    {
        SessionID id;
    };
    struct ResumeStopFromSuspend
    {
        SessionID id;
    };
    struct ResolveHold
    {
        SessionID id;
        HoldOutcomeValue outcome;
    };
    struct PlaySound
    {
        SoundCue cue;
    };
    struct ArmEditCapture
    {
        SessionID id;
        QString baseline;
        std::optional<QString> serverSessionId;
        std::optional<QString> targetBundleId;
        std::optional<EditCaptureInsertionAnchor> insertionAnchor;
        std::optional<std::int32_t> targetProcessIdentifier;
        std::optional<std::uintptr_t> targetElementIdentifier;
    };
    struct SetLastTranscription
    {
        std::optional<QString> text;
    };
    struct ReleaseRecorder
    {
        SessionID id;
    };
    struct Teardown
    {
        SessionID id;
        DictationIdleContext terminal;
    };

    using Value = std::variant<BeginPreroll, BuildRuntime, Launch, AbortLaunch, ObserveStreams, CommitStop,
                               TrackCancelled, AbortStop, ArmWatchdog, DisarmWatchdog, ArmTimer, CancelTimer,
                               SuspendRecording, ResumeStopFromSuspend, ResolveHold, PlaySound, ArmEditCapture,
                               SetLastTranscription, ReleaseRecorder, Teardown>;

    template<typename Case>
    requires std::is_constructible_v<Value, Case> SessionEffect(Case value) // NOLINT(google-explicit-constructor)
        : m_value(std::move(value))
    {
    }

    const Value& value() const { return m_value; }
    template<typename Case>
    const Case* as() const
    {
        return std::get_if<Case>(&m_value);
    }

    // Absent for playSound, armEditCapture and setLastTranscription (the telemetry and
    // projection effects), although armEditCapture carries an id.
    std::optional<SessionID> sessionID() const;
    EffectLane lane() const;
    // abortLaunch and abortStop: they skip the work queued on their lane.
    bool isPreemptive() const;
    // The bare case name, labelling effect timings.
    QString name() const;
    // The journal text.
    QString description() const;

private:
    Value m_value;
};

// Why the reducer ignored an event.
struct IgnoreReason
{
    enum class Kind {
        staleSessionID,
        timerNotLegalInPhase,
        eventNotLegalInPhase,
        startRequestedWhileStarting,
        routerScopeEvent,
        crossCuttingHandledEarlier,
        retryHandledOutsideReducer,
        holdReleaseWithoutPendingHold,
        lateEventDuringCleanup,
        noMicSignalDuringStopping,
        alreadyHandsFree
    };
    Kind kind = Kind::eventNotLegalInPhase;
    // staleSessionID: the event's session and the phase's (absent when idle).
    std::optional<SessionID> eventID{};
    std::optional<SessionID> phaseID{};
    // timerNotLegalInPhase: the timer that ran out.
    std::optional<TimerKey> timer{};

    static IgnoreReason of(Kind kind) { return {kind, std::nullopt, std::nullopt, std::nullopt}; }
    static IgnoreReason staleSessionID(SessionID eventID, std::optional<SessionID> phaseID)
    {
        return {Kind::staleSessionID, eventID, phaseID, std::nullopt};
    }
    static IgnoreReason timerNotLegalInPhase(TimerKey key)
    {
        return {Kind::timerNotLegalInPhase, std::nullopt, std::nullopt, key};
    }

    QString description() const;

    friend bool operator==(const IgnoreReason&, const IgnoreReason&) = default;
};

} // namespace vorela

template<>
struct std::hash<vorela::SessionID>
{
    std::size_t operator()(const vorela::SessionID& id) const noexcept;
};
