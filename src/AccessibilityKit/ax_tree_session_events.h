// What an application tree session tells its subscribers: one event per change of its mirror
// (or the end of a generation), and the fan-out that hands each event to every subscriber.
#pragma once

#include "AccessibilityKit/ax_notification.h"
#include "AccessibilityKit/ax_tree_mirror.h"
#include "Foundation/stream.h"

#include <QHash>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <variant>

namespace AccessibilityKit {

enum class AXTreeSessionDiscardReason { focusChanged, elementDestroyed, focusLost, sessionStopped };

QString rawValue(AXTreeSessionDiscardReason reason);

struct AXTreeSessionChange
{
    // A coalesced re-read; the kind of the latest notification it answered.
    struct Updated
    {
        AXNotificationKind kind;
        bool operator==(const Updated&) const = default;
    };
    struct Discarded
    {
        AXTreeSessionDiscardReason reason;
        bool operator==(const Discarded&) const = default;
    };
    struct Primed
    {
        bool operator==(const Primed&) const = default;
    };
    struct Reconciled
    {
        bool operator==(const Reconciled&) const = default;
    };
    struct RefreshedForWrite
    {
        bool operator==(const RefreshedForWrite&) const = default;
    };

    std::variant<Updated, Discarded, Primed, Reconciled, RefreshedForWrite> value;

    static AXTreeSessionChange updated(AXNotificationKind kind) { return {Updated{kind}}; }
    static AXTreeSessionChange discarded(AXTreeSessionDiscardReason reason) { return {Discarded{reason}}; }
    static AXTreeSessionChange primed() { return {Primed{}}; }
    static AXTreeSessionChange reconciled() { return {Reconciled{}}; }
    static AXTreeSessionChange refreshedForWrite() { return {RefreshedForWrite{}}; }

    bool operator==(const AXTreeSessionChange&) const = default;
    std::optional<AXNotificationKind> updatedKind() const;
    std::optional<AXTreeSessionDiscardReason> discardReason() const;
    bool isPrimed() const { return std::holds_alternative<Primed>(value); }
    bool isReconciled() const { return std::holds_alternative<Reconciled>(value); }
    bool isRefreshedForWrite() const { return std::holds_alternative<RefreshedForWrite>(value); }
};

struct AXTreeSessionEvent
{
    // For a discard: the generation that ended.
    QUuid sessionId;
    qint32 pid = 0;
    AXTreeSessionChange change;
    // Attributed to somebody other than this program's own writes.
    bool isExternalWrite = false;
    // Absent for a discard.
    std::optional<AXTreeMirror> mirror;

    bool operator==(const AXTreeSessionEvent&) const = default;
};

// Hands every event to every live subscriber, in emission order. Main thread only.
class AXTreeSessionDispatcher
{
public:
    AXTreeSessionDispatcher() = default;
    AXTreeSessionDispatcher(const AXTreeSessionDispatcher&) = delete;
    AXTreeSessionDispatcher& operator=(const AXTreeSessionDispatcher&) = delete;

    // A subscriber whose stream ends is forgotten by a later main-thread job.
    void subscribe(fdn::StreamContinuation<AXTreeSessionEvent> continuation);
    void emit(const AXTreeSessionEvent& event);
    void finishAll();
    qsizetype subscriberCount() const { return m_continuations.size(); }

private:
    QHash<QUuid, fdn::StreamContinuation<AXTreeSessionEvent>> m_continuations;
    std::shared_ptr<const bool> m_life = std::make_shared<const bool>(true);
};

} // namespace AccessibilityKit
