#include "AccessibilityKit/ax_read_budget.h"

#include <algorithm>

namespace AccessibilityKit {

namespace {

qint64 notNegative(qint64 count)
{
    return std::max<qint64>(count, 0);
}

void appendUnlessPresent(const AXReadTruncation& entry, AXReadTruncations& into)
{
    if (!into.contains(entry))
        into.append(entry);
}

} // namespace

const QSet<QString>& AXReadBudget::defaultSkippedRoles()
{
    static const QSet<QString> roles{
        QStringLiteral("AXMenuBar"),  QStringLiteral("AXMenuBarItem"), QStringLiteral("AXMenu"),
        QStringLiteral("AXMenuItem"), QStringLiteral("AXToolbar"),     QStringLiteral("AXScrollBar"),
        QStringLiteral("AXSplitter"), QStringLiteral("AXImage"),       QStringLiteral("AXTable"),
        QStringLiteral("AXOutline"),  QStringLiteral("AXBrowser"),     QStringLiteral("AXGrid"),
    };
    return roles;
}

AXReadBudget::AXReadBudget(qint64 maxDepth, qint64 maxChildrenPerNode, qint64 maxNodesVisited, qint64 contextWindow,
                           fdn::Duration callCeiling, QSet<QString> skippedRoles)
    : m_maxDepth(notNegative(maxDepth))
    , m_maxChildrenPerNode(notNegative(maxChildrenPerNode))
    , m_maxNodesVisited(notNegative(maxNodesVisited))
    , m_contextWindow(notNegative(contextWindow))
    , m_callCeiling(callCeiling)
    , m_skippedRoles(std::move(skippedRoles))
{
}

AXReadBudget AXReadBudget::forFamily(AXAppFamily family)
{
    switch (family) {
    case AXAppFamily::nativeAppKit:
    case AXAppFamily::unknown:
        return {4, 48, 64, 2000};
    case AXAppFamily::safariWebKit:
    case AXAppFamily::chromiumBrowser:
    case AXAppFamily::firefox:
    case AXAppFamily::electron:
        return {6, 24, 96, 2000};
    case AXAppFamily::office:
        return {5, 32, 96, 2000};
    case AXAppFamily::terminal:
        // No tree (no surrounding labels) and a short window around the caret.
        return {0, 0, 0, 512};
    }
    return {4, 48, 64, 2000};
}

AXReadBudget AXReadBudget::forBundleIdentifier(const std::optional<QString>& bundleId)
{
    return forProfile(AXAppProfileRegistry::profile(bundleId));
}

QString rawValue(AXReadTruncation::Kind kind)
{
    using K = AXReadTruncation::Kind;
    switch (kind) {
    case K::depthCapReached:
        return QStringLiteral("depthCapReached");
    case K::childCapReached:
        return QStringLiteral("childCapReached");
    case K::nodeCapReached:
        return QStringLiteral("nodeCapReached");
    case K::transportFailed:
        return QStringLiteral("transportFailed");
    case K::textWindowClamped:
        return QStringLiteral("textWindowClamped");
    case K::textUnavailable:
        return QStringLiteral("textUnavailable");
    case K::deadlineExpired:
        return QStringLiteral("deadlineExpired");
    }
    return {};
}

void recordDeadlineExpired(AXReadTruncations& into)
{
    appendUnlessPresent(AXReadTruncation::deadlineExpired(), into);
}

void recordTransportFailure(const AXFailure& failure, AXReadTruncations& into)
{
    if (failure.isTransportFailure())
        appendUnlessPresent(AXReadTruncation::transportFailed(failure), into);
}

void recordCap(const AXReadTruncation& cap, AXReadTruncations& into)
{
    switch (cap.kind()) {
    case AXReadTruncation::Kind::depthCapReached:
    case AXReadTruncation::Kind::childCapReached:
    case AXReadTruncation::Kind::nodeCapReached:
        appendUnlessPresent(cap, into);
        return;
    default:
        return;
    }
}

void merge(const AXReadTruncations& other, AXReadTruncations& into)
{
    for (const AXReadTruncation& entry : other)
        appendUnlessPresent(entry, into);
}

void recordFailedCall(const AXFailure& failure, const AXReadDeadline& deadline, AXReadTruncations& into)
{
    if (deadline.isExpired())
        recordDeadlineExpired(into);
    recordTransportFailure(failure, into);
}

QString rawValue(AXValueSnapshotOutcome outcome)
{
    switch (outcome) {
    case AXValueSnapshotOutcome::unchanged:
        return QStringLiteral("unchanged");
    case AXValueSnapshotOutcome::changed:
        return QStringLiteral("changed");
    case AXValueSnapshotOutcome::unreadable:
        return QStringLiteral("unreadable");
    case AXValueSnapshotOutcome::superseded:
        return QStringLiteral("superseded");
    }
    return {};
}

} // namespace AccessibilityKit
