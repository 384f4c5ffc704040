#pragma once

// Typed diagnostics of global shortcut delivery and the filter that turns them into at most one
// line each of the application's shortcut log. The module writes no log file of its own.

#include "Foundation/raw_value.h"

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace ShortcutsKit {

enum class ShortcutLogCategory { eventTap, carbonHotKey, fnState, gesture, keyEvent, health, lifecycle };

constexpr std::array<std::string_view, 7> fdnRawValues(const ShortcutLogCategory*)
{
    return {"eventTap", "carbonHotKey", "fnState", "gesture", "keyEvent", "health", "lifecycle"};
}

enum class ShortcutTapDisableReason { timeout, userInput };

constexpr std::array<std::string_view, 2> fdnRawValues(const ShortcutTapDisableReason*)
{
    return {"timeout", "user_input"};
}

// The raw value is the incident's log message.
enum class ShortcutDiagnosticIncident {
    accessibilityRevoked,
    anomalousHoldDuration,
    deliveryWedge,
    deliveryWedgePersistent,
    orphanedTapRebuild,
    phantomHeldKeyReaped,
    recordingTapCreationFailed,
    secureInputBlocked,
    staleModifierRecovered,
    tapCreationFailed,
    tapRecoveryFailed,
    tapRecoverySucceeded,
};

constexpr std::array<std::string_view, 12> fdnRawValues(const ShortcutDiagnosticIncident*)
{
    return {"accessibility revoked",
            "anomalous hold duration",
            "delivery wedge",
            "delivery wedge persistent",
            "orphaned tap rebuild",
            "phantom held key reaped",
            "recording tap creation failed",
            "secure input blocking shortcuts",
            "stale modifier release synthesized",
            "tap creation failed",
            "tap recovery failed",
            "tap recovery succeeded"};
}

// The category an incident is written under.
ShortcutLogCategory category(ShortcutDiagnosticIncident incident);

class ShortcutDiagnosticEvent
{
public:
    enum class Kind { tapDisabled, incident, routineRecorderInput, orphanKeyUp };

    static ShortcutDiagnosticEvent tapDisabled(ShortcutTapDisableReason reason)
    {
        return ShortcutDiagnosticEvent(Kind::tapDisabled, reason, {});
    }
    static ShortcutDiagnosticEvent incident(ShortcutDiagnosticIncident incident)
    {
        return ShortcutDiagnosticEvent(Kind::incident, {}, incident);
    }
    // Ordinary recorder input: never written.
    static ShortcutDiagnosticEvent routineRecorderInput()
    {
        return ShortcutDiagnosticEvent(Kind::routineRecorderInput, {}, {});
    }
    // A key-up arrived for which no key-down was seen.
    static ShortcutDiagnosticEvent orphanKeyUp() { return ShortcutDiagnosticEvent(Kind::orphanKeyUp, {}, {}); }

    Kind kind() const { return m_kind; }
    // Only tapDisabled has one.
    std::optional<ShortcutTapDisableReason> reason() const { return m_reason; }
    // Only incident has one.
    std::optional<ShortcutDiagnosticIncident> incidentValue() const { return m_incident; }

    friend bool operator==(const ShortcutDiagnosticEvent&, const ShortcutDiagnosticEvent&) = default;

private:
    ShortcutDiagnosticEvent(Kind kind, std::optional<ShortcutTapDisableReason> reason,
                            std::optional<ShortcutDiagnosticIncident> incident)
        : m_kind(kind)
        , m_reason(reason)
        , m_incident(incident)
    {
    }
    Kind m_kind;
    std::optional<ShortcutTapDisableReason> m_reason;
    std::optional<ShortcutDiagnosticIncident> m_incident;
};

using ShortcutLogMetadata = std::map<QString, QString>;

// One line of the shortcut log in its fixed text form.
struct ShortcutLogLine
{
    ShortcutLogCategory category;
    QString message;
    ShortcutLogMetadata metadata;

    friend bool operator==(const ShortcutLogLine&, const ShortcutLogLine&) = default;
};

// The line an event is written as; none for routine recorder input. An orphan key-up stands for
// a summary of one.
std::optional<ShortcutLogLine> logLine(const ShortcutDiagnosticEvent& event);

// The application's sink. Implementations accept calls from any thread and never fail them.
class ShortcutLogging
{
public:
    virtual ~ShortcutLogging() = default;
    virtual void log(ShortcutLogCategory category, const QString& message, const ShortcutLogMetadata& metadata) = 0;
    // Writes the event's line through log(), without counting or coalescing.
    virtual void record(const ShortcutDiagnosticEvent& event);
};

struct ShortcutDiagnosticsCounters
{
    // Events and lines handed to the filter.
    std::int64_t offered = 0;
    // Lines written to the sink.
    std::int64_t persisted = 0;
    // Orphan key-ups absorbed into a pending summary.
    std::int64_t coalesced = 0;
    // Events and lines discarded.
    std::int64_t dropped = 0;

    friend bool operator==(const ShortcutDiagnosticsCounters&, const ShortcutDiagnosticsCounters&) = default;
};

// Sits between the service's parts and the application's sink: at most one line per event,
// orphan key-ups folded into one summary written on flush, unknown lines dropped. The sink is
// called outside the lock, so it may call back in.
class ShortcutDiagnostics final : public ShortcutLogging
{
public:
    explicit ShortcutDiagnostics(std::shared_ptr<ShortcutLogging> sink);

    void record(const ShortcutDiagnosticEvent& event) override;
    // Recognised lines are recorded as their event, in the event's wording and without the
    // line's metadata; anything else is dropped.
    void log(ShortcutLogCategory category, const QString& message, const ShortcutLogMetadata& metadata) override;
    void flushOrphanKeyUps();
    ShortcutDiagnosticsCounters countersSnapshot() const;

    // The event a free-text line stands for, if any.
    static std::optional<ShortcutDiagnosticEvent> classify(ShortcutLogCategory category, const QString& message,
                                                           const ShortcutLogMetadata& metadata);

private:
    struct State
    {
        ShortcutDiagnosticsCounters counters;
        std::int64_t orphanKeyUpCount = 0;
    };

    const std::shared_ptr<ShortcutLogging> m_sink;
    mutable std::mutex m_lock;
    State m_state;
};

// Where the shortcut recorder reports; absent until the application sets it at start-up.
class ShortcutRecorderDiagnostics
{
public:
    ShortcutRecorderDiagnostics() = delete;
    static std::shared_ptr<ShortcutLogging> sink();
    static void setSink(std::shared_ptr<ShortcutLogging> sink);
};

} // namespace ShortcutsKit
