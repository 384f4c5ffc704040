#include "AccessibilityKit/ax_surrounding_labels.h"

#include <algorithm>
#include <memory>

namespace AccessibilityKit {

namespace {

struct QueueEntry
{
    AXElementRef node;
    qint64 depth = 0;
};

// Outside the walk's coroutine body: brace lists there are not safe with this compiler.
void enqueue(QList<QueueEntry>& queue, const AXElementRef& node, qint64 depth)
{
    queue.append(QueueEntry{node, depth});
}

QList<AXAttributeRequest> nodeRequests(const QList<AXAttributeRequest>& requests)
{
    QList<AXAttributeRequest> all{{QString(AXAttribute::role), AXAttributeKind::string}};
    for (const AXAttributeRequest& request : requests) {
        if (!all.contains(request))
            all.append(request);
    }
    return all;
}

QList<AXAttributeRequest> labelRequests()
{
    return {{QString(AXAttribute::title), AXAttributeKind::string},
            {QString(AXAttribute::description), AXAttributeKind::string}};
}

} // namespace

void AXSurroundingLabelCollector::add(const std::optional<QString>& label)
{
    if (!label || label->isEmpty())
        return;
    std::lock_guard lock(m_mutex);
    if (m_storage.size() >= m_cap || m_storage.contains(*label))
        return;
    m_storage.append(*label);
}

QStringList AXSurroundingLabelCollector::labels() const
{
    std::lock_guard lock(m_mutex);
    return m_storage;
}

std::optional<QString> elementLabel(const AXAttributeValues& values)
{
    for (const QLatin1String attribute : {AXAttribute::title, AXAttribute::description}) {
        const std::optional<QString> text = values.string(attribute);
        if (text && !text->isEmpty())
            return text;
    }
    return std::nullopt;
}

QCoro::Task<AXBoundedTreeWalker::Children> AXBoundedTreeWalker::children(AXElementRef node,
                                                                         AXReadDeadline deadline) const
{
    Children result;
    const fdn::Duration timeout = deadline.timeout(m_budget.callCeiling());
    const AXResult<QList<AXElementRef>> read = co_await m_core.children(node, timeout);
    if (const AXFailure* failure = failureOf(read))
        recordFailedCall(*failure, deadline, result.truncations);
    else
        result.children = std::get<QList<AXElementRef>>(read);
    co_return result;
}

QCoro::Task<AXBoundedTreeWalker::Walk> AXBoundedTreeWalker::walk(AXElementRef root, QList<AXAttributeRequest> requests,
                                                                 AXReadDeadline deadline, Visitor visit) const
{
    Walk walk;
    const QList<AXAttributeRequest> reads = nodeRequests(requests);
    const qint64 maxNodes = m_budget.maxNodesVisited();
    if (maxNodes < 1) {
        recordCap(AXReadTruncation::nodeCapReached(maxNodes), walk.truncations);
        co_return walk;
    }
    // Consumed by index: nothing moves while walking. No set of seen nodes: the caps bound it.
    QList<QueueEntry> queue;
    enqueue(queue, root, 0);
    for (qsizetype head = 0; head < queue.size(); ++head) {
        if (head > 0 && walk.visited >= maxNodes) {
            recordCap(AXReadTruncation::nodeCapReached(maxNodes), walk.truncations);
            break;
        }
        if (deadline.isExpired()) {
            recordDeadlineExpired(walk.truncations);
            break;
        }
        const QueueEntry entry = queue[head];
        const fdn::Duration timeout = deadline.timeout(m_budget.callCeiling());
        const AXResult<AXAttributeValues> read = co_await m_core.values(reads, entry.node, timeout);
        AXAttributeValues values;
        if (const AXFailure* failure = failureOf(read)) {
            if (failure->isTransportFailure()) {
                // Dropped uncounted.
                recordFailedCall(*failure, deadline, walk.truncations);
                continue;
            }
        } else {
            values = std::get<AXAttributeValues>(read);
            if (const std::optional<AXFailure> transport = values.transportFailure())
                recordTransportFailure(*transport, walk.truncations);
        }
        walk.deepest = std::max(walk.deepest, entry.depth);
        const std::optional<QString> role = values.string(AXAttribute::role);
        if (!role || !m_budget.skippedRoles().contains(*role)) {
            visit(entry.node, values);
            if (entry.depth >= m_budget.maxDepth()) {
                recordCap(AXReadTruncation::depthCapReached(m_budget.maxDepth()), walk.truncations);
            } else if (deadline.isExpired()) {
                recordDeadlineExpired(walk.truncations);
                ++walk.visited;
                break;
            } else {
                Children found = co_await children(entry.node, deadline);
                merge(found.truncations, walk.truncations);
                const qint64 maxChildren = m_budget.maxChildrenPerNode();
                if (found.children.size() > maxChildren) {
                    recordCap(AXReadTruncation::childCapReached(maxChildren), walk.truncations);
                    found.children.resize(maxChildren);
                }
                for (const AXElementRef& child : std::as_const(found.children))
                    enqueue(queue, child, entry.depth + 1);
            }
        }
        ++walk.visited;
    }
    co_return walk;
}

QCoro::Task<AXSurroundingLabels> collectSurroundingLabels(AXElementRef focused, AXReadBudget budget,
                                                          AXReadDeadline deadline, AXElementCore& core)
{
    AXSurroundingLabels result;
    if (!budget.allowsTreeWalk())
        co_return result;
    if (deadline.isExpired()) {
        recordDeadlineExpired(result.truncations);
        co_return result;
    }
    const fdn::Duration timeout = deadline.timeout(budget.callCeiling());
    const QString parentAttribute(AXAttribute::parent);
    const AXResult<AXElementRef> parent = co_await core.elementReference(parentAttribute, focused, timeout);
    AXElementRef root = focused;
    if (const AXFailure* failure = failureOf(parent))
        recordTransportFailure(*failure, result.truncations);
    else
        root = std::get<AXElementRef>(parent);

    auto collector = std::make_shared<AXSurroundingLabelCollector>(AXSurroundingLabels::labelCap);
    auto visit = [collector, focused](const AXElementRef& node, const AXAttributeValues& values) {
        if (!node.isSameElement(focused))
            collector->add(elementLabel(values));
    };
    const AXBoundedTreeWalker walker(core, budget);
    const AXBoundedTreeWalker::Walk walk = co_await walker.walk(root, labelRequests(), deadline, std::move(visit));
    merge(walk.truncations, result.truncations);
    result.labels = collector->labels();
    co_return result;
}

} // namespace AccessibilityKit
