// How far a bounded read of another application may go, the ways it was cut short, and the
// verdict of one coalesced value read. All plain values, usable from any thread.
#pragma once

#include "AccessibilityKit/ax_app_family.h"
#include "AccessibilityKit/ax_failure.h"
#include "AccessibilityKit/ax_read_deadline.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace AccessibilityKit {

class AXReadBudget
{
public:
    static constexpr fdn::Duration defaultCallCeiling = std::chrono::milliseconds(120);
    // Menus, bars, images and grids: nothing worth reading around a caret.
    static const QSet<QString>& defaultSkippedRoles();

    // Negative counts are stored as 0.
    AXReadBudget(qint64 maxDepth, qint64 maxChildrenPerNode, qint64 maxNodesVisited, qint64 contextWindow,
                 fdn::Duration callCeiling = defaultCallCeiling, QSet<QString> skippedRoles = defaultSkippedRoles());

    static AXReadBudget forFamily(AXAppFamily family);
    static AXReadBudget forProfile(const AXAppProfile& profile) { return forFamily(profile.family); }
    static AXReadBudget forBundleIdentifier(const std::optional<QString>& bundleId);

    qint64 maxDepth() const { return m_maxDepth; }
    qint64 maxChildrenPerNode() const { return m_maxChildrenPerNode; }
    qint64 maxNodesVisited() const { return m_maxNodesVisited; }
    qint64 contextWindow() const { return m_contextWindow; }
    fdn::Duration callCeiling() const { return m_callCeiling; }
    const QSet<QString>& skippedRoles() const { return m_skippedRoles; }

    bool allowsTreeWalk() const { return m_maxNodesVisited > 0; }
    // The time-out of one call started now: the time left, at most the call ceiling.
    fdn::Duration callTimeout(const AXReadDeadline& deadline) const { return deadline.timeout(m_callCeiling); }

    bool operator==(const AXReadBudget&) const = default;

private:
    qint64 m_maxDepth;
    qint64 m_maxChildrenPerNode;
    qint64 m_maxNodesVisited;
    qint64 m_contextWindow;
    fdn::Duration m_callCeiling;
    QSet<QString> m_skippedRoles;
};

// One way a bounded read was cut short. Counts carry the cap or window that was hit; failures
// compare by case and code.
class AXReadTruncation
{
public:
    enum class Kind {
        depthCapReached,
        childCapReached,
        nodeCapReached,
        transportFailed,
        textWindowClamped,
        textUnavailable,
        deadlineExpired,
    };

    AXReadTruncation() = default; // deadlineExpired
    static AXReadTruncation depthCapReached(qint64 maxDepth) { return {Kind::depthCapReached, maxDepth}; }
    static AXReadTruncation childCapReached(qint64 maxChildren) { return {Kind::childCapReached, maxChildren}; }
    static AXReadTruncation nodeCapReached(qint64 maxNodes) { return {Kind::nodeCapReached, maxNodes}; }
    static AXReadTruncation transportFailed(AXFailure failure) { return {Kind::transportFailed, failure}; }
    static AXReadTruncation textWindowClamped(qint64 window) { return {Kind::textWindowClamped, window}; }
    static AXReadTruncation textUnavailable(AXFailure failure) { return {Kind::textUnavailable, failure}; }
    static AXReadTruncation deadlineExpired() { return {}; }

    Kind kind() const { return m_kind; }
    // The payload of the count cases.
    std::optional<qint64> count() const { return m_count; }
    // The payload of transportFailed and textUnavailable.
    std::optional<AXFailure> failure() const { return m_failure; }

    bool operator==(const AXReadTruncation&) const = default;

private:
    AXReadTruncation(Kind kind, qint64 count) : m_kind(kind), m_count(count) {}
    AXReadTruncation(Kind kind, AXFailure failure) : m_kind(kind), m_failure(failure) {}

    Kind m_kind = Kind::deadlineExpired;
    std::optional<qint64> m_count;
    std::optional<AXFailure> m_failure;
};

QString rawValue(AXReadTruncation::Kind kind);

// In recording order, never two equal entries.
using AXReadTruncations = QList<AXReadTruncation>;

void recordDeadlineExpired(AXReadTruncations& into);
// Only transport failures are recorded; an unreadable attribute is not a truncation.
void recordTransportFailure(const AXFailure& failure, AXReadTruncations& into);
// A depth, child or node cap.
void recordCap(const AXReadTruncation& cap, AXReadTruncations& into);
void merge(const AXReadTruncations& other, AXReadTruncations& into);
// A failed call of a bounded read: an expired deadline first, so a time-out caused by the
// deadline reads as such.
void recordFailedCall(const AXFailure& failure, const AXReadDeadline& deadline, AXReadTruncations& into);

// The verdict of one coalesced value read.
enum class AXValueSnapshotOutcome { unchanged, changed, unreadable, superseded };

QString rawValue(AXValueSnapshotOutcome outcome);
// False only when a newer request or a cancellation took this read's place.
constexpr bool reflectsRead(AXValueSnapshotOutcome outcome)
{
    return outcome != AXValueSnapshotOutcome::superseded;
}

} // namespace AccessibilityKit
