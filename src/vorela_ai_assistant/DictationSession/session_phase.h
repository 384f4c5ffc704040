#pragma once
// The whole state of the dictation session core loop: exactly one phase at a time, each but idle
// naming its session and what the loop has learnt about it.

#include "DictationSession/session_values.h"

#include <optional>
#include <variant>
#include <vector>

namespace vorela {

class SessionPhase
{
public:
    // A stop asked for while the session was still starting, acted on once the launch is done.
    struct PendingStopIntent
    {
        enum class Kind { stop, holdRelease, transcribeOnly };
        Kind kind = Kind::transcribeOnly;
        DictationStopMethod method = DictationStopMethod::shortcut; // stop
        double pressDuration = 0; // holdRelease, seconds

        static PendingStopIntent stop(DictationStopMethod method) { return {Kind::stop, method, 0}; }
        static PendingStopIntent holdRelease(double pressDuration)
        {
            return {Kind::holdRelease, DictationStopMethod::shortcut, pressDuration};
        }
        static PendingStopIntent transcribeOnly() { return {Kind::transcribeOnly, DictationStopMethod::shortcut, 0}; }

        friend bool operator==(const PendingStopIntent& a, const PendingStopIntent& b)
        {
            if (a.kind != b.kind)
                return false;
            if (a.kind == Kind::stop)
                return a.method == b.method;
            if (a.kind == Kind::holdRelease)
                return a.pressDuration == b.pressDuration;
            return true;
        }
    };

    struct PendingStart
    {
        SessionID sessionID;
        DictationActivationMode mode;
        DictationTrigger trigger;
        friend bool operator==(const PendingStart&, const PendingStart&) = default;
    };

    struct Idle
    {
        DictationIdleContext context;
        friend bool operator==(const Idle&, const Idle&) = default;
    };
    struct StartupPhase
    {
        SessionID sessionID;
        DictationActivationMode mode;
        DictationTrigger trigger;
        std::optional<PendingStopIntent> pendingStopIntent;
        friend bool operator==(const StartupPhase&, const StartupPhase&) = default;
    };
    struct ActivePhase
    {
        SessionID sessionID;
        DictationActivationMode mode;
        DictationTrigger trigger;
        bool processingRequired;
        bool hasNoMicSignal;
        friend bool operator==(const ActivePhase&, const ActivePhase&) = default;
    };
    struct HoldStopPhase
    {
        SessionID sessionID;
        DictationActivationMode mode;
        DictationTrigger trigger;
        bool processingRequired;
        bool hasNoMicSignal;
        bool isQuickTap;
        friend bool operator==(const HoldStopPhase&, const HoldStopPhase&) = default;
    };
    struct StoppingPhase
    {
        SessionID sessionID;
        DictationActivationMode mode;
        DictationTrigger trigger;
        bool processingRequired;
        DictationStopMethod method;
        StopContext stopContext;
        bool transcribeOnly;
        friend bool operator==(const StoppingPhase&, const StoppingPhase&) = default;
    };
    struct CancelledPhase
    {
        SessionID sessionID;
        DictationActivationMode mode;
        DictationTrigger trigger;
        bool processingRequired;
        bool undoArmed;
        friend bool operator==(const CancelledPhase&, const CancelledPhase&) = default;
    };
    struct CleaningUpPhase
    {
        SessionID sessionID;
        DictationIdleContext terminal;
        bool processingRequired;
        bool projectInsertingBeforeIdle;
        std::optional<PendingStart> pendingStart;
        friend bool operator==(const CleaningUpPhase&, const CleaningUpPhase&) = default;
    };

    using Value =
        std::variant<Idle, StartupPhase, ActivePhase, HoldStopPhase, StoppingPhase, CancelledPhase, CleaningUpPhase>;

    template<typename Case>
    requires std::is_constructible_v<Value, Case> SessionPhase(Case value) // NOLINT(google-explicit-constructor)
        : m_value(std::move(value))
    {
    }
    static SessionPhase idle(DictationIdleContext context) { return SessionPhase(Idle{context}); }

    const Value& value() const { return m_value; }
    template<typename Case>
    const Case* as() const
    {
        return std::get_if<Case>(&m_value);
    }

    // Absent when idle; for cleaningUp the session being cleaned up, not the pending one.
    std::optional<SessionID> sessionID() const;
    // What the user interface shows for the phase.
    DictationState projectedState() const;
    // The journal text.
    QString description() const;

    friend bool operator==(const SessionPhase&, const SessionPhase&) = default;

private:
    Value m_value;
};

// The result of reducing one event.
struct ReducerResult
{
    SessionPhase phase;
    std::vector<SessionEffect> effects{};
    // Present when the event was ignored (then the phase came back unchanged, with no effects).
    std::optional<IgnoreReason> ignoredReason{};
};

} // namespace vorela
