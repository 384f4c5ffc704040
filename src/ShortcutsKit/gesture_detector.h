#pragma once

// Turns the key-down and key-up reports of registered shortcuts into hold, tap and double-tap
// events. It does not know a shortcut's activation type: it emits every gesture it sees and the
// consumer picks the one it wants.

#include "ShortcutsKit/shortcut_diagnostics.h"
#include "ShortcutsKit/shortcut_event_broadcaster.h"
#include "ShortcutsKit/shortcut_events.h"

#include "Foundation/actor.h"
#include "Foundation/clock.h"
#include "Foundation/task.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <variant>
#include <vector>

namespace ShortcutsKit {

struct GestureThresholds
{
    // Seconds from the release of a short press to the next press that still makes a double
    // tap; also how long a tap waits for that press.
    double doubleTapInterval = 0.4;
    // Seconds: a press released sooner is a tap, at or after it a hold.
    double holdThreshold = 0.4;

    static GestureThresholds defaultThresholds() { return {0.4, 0.4}; }
    // The double-tap interval follows the system's double-click interval, clamped to 0.2 ... 0.45.
    static GestureThresholds system();
    static GestureThresholds fromDoubleClickInterval(double seconds);

    friend bool operator==(const GestureThresholds&, const GestureThresholds&) = default;
};

struct GestureWaitingForDoubleTap
{
    QDateTime firstTapTime;
    QDateTime originTimestamp;
    ShortcutEventMetadata metadata;
};

struct GestureHolding
{
    QDateTime startTime;
    ShortcutDeliverySource deliverySource;
    ShortcutEventMetadata metadata;
};

struct GestureIdle
{
};

using GestureState = std::variant<GestureWaitingForDoubleTap, GestureHolding, GestureIdle>;

// An actor: every call hops onto its executor; each shortcut id has a state of its own.
class ShortcutGestureDetector final : public fdn::Actor
{
public:
    static constexpr double kAnomalousHoldSeconds = 7200;

    ShortcutGestureDetector(GestureThresholds thresholds, std::shared_ptr<ShortcutLogging> shortcutLogger,
                            fdn::Executor& executor = fdn::mainExecutor(), fdn::Clock& clock = fdn::defaultClock());
    ~ShortcutGestureDetector() override;

    ShortcutEventBroadcaster<ShortcutEvent>& broadcaster() { return m_broadcaster; }

    QCoro::Task<void> handleKeyDown(RawKeyEvent report);
    QCoro::Task<void> handleKeyUp(RawKeyEvent report);
    // A pending double tap of the shortcut will not complete.
    QCoro::Task<void> cancelPendingDoubleTap(ShortcutIdentifier shortcut);
    // Back to the initial state without emitting anything (a hold in progress ends silently).
    QCoro::Task<void> reset();
    // Sets the shortcuts back to idle, dropping their pending time-outs.
    QCoro::Task<void> resetToIdle(std::vector<QString> shortcutIDs);
    // A time-out already running keeps the interval it started with.
    QCoro::Task<void> updateThresholds(GestureThresholds thresholds);

    // Isolated to the actor.
    void handleKeyDownIsolated(const RawKeyEvent& report);
    void handleKeyUpIsolated(const RawKeyEvent& report);
    void cancelPendingDoubleTapIsolated(const ShortcutIdentifier& shortcut);
    void resetIsolated();
    void resetToIdleIsolated(const std::vector<QString>& shortcutIDs);
    GestureState state(const QString& shortcutID) const;
    const GestureThresholds& thresholds() const { return m_thresholds; }

private:
    void emitEvent(const ShortcutIdentifier& shortcut, ShortcutAction action, ShortcutDeliverySource source,
                   QDateTime timestamp, QDateTime originTimestamp, std::optional<std::uint64_t> eventTimestampNs,
                   ShortcutEventMetadata metadata);
    void cancelTimeout(const QString& shortcutID);
    void scheduleTapTimeout(const ShortcutIdentifier& shortcut);
    void tapTimeoutFired(const QString& shortcutID);

    QHash<QString, GestureState> m_states;
    QHash<QString, fdn::TaskHandle<void>> m_tapTimeoutTasks;
    GestureThresholds m_thresholds;
    std::shared_ptr<ShortcutLogging> m_shortcutLogger;
    ShortcutEventBroadcaster<ShortcutEvent> m_broadcaster;
    fdn::Clock& m_clock;
};

} // namespace ShortcutsKit
