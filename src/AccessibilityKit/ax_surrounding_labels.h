// The labels around a focused element, and the bounded breadth-first walk that finds them: one
// batched read per node, never deeper, wider or further than the budget, never past the deadline,
// every cap it hit reported.
#pragma once

#include "AccessibilityKit/ax_element_core.h"
#include "AccessibilityKit/ax_read_budget.h"
#include "AccessibilityKit/ax_read_deadline.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <mutex>

namespace AccessibilityKit {

// Distinct, non-empty labels in the order first offered, at most `cap`; any thread may add.
class AXSurroundingLabelCollector
{
public:
    explicit AXSurroundingLabelCollector(qint64 cap) : m_cap(cap) {}

    void add(const std::optional<QString>& label);
    QStringList labels() const;

private:
    const qint64 m_cap;
    mutable std::mutex m_mutex;
    QStringList m_storage;
};

class AXBoundedTreeWalker
{
public:
    using Visitor = std::function<void(const AXElementRef&, const AXAttributeValues&)>;
    struct Walk
    {
        qint64 visited = 0;
        qint64 deepest = 0;
        QList<AXReadTruncation> truncations;
    };

    AXBoundedTreeWalker(AXElementCore& core, AXReadBudget budget) : m_core(core), m_budget(std::move(budget)) {}

    QCoro::Task<Walk> walk(AXElementRef root, QList<AXAttributeRequest> requests, AXReadDeadline deadline,
                           Visitor visit) const;

private:
    struct Children
    {
        QList<AXElementRef> children;
        QList<AXReadTruncation> truncations;
    };
    QCoro::Task<Children> children(AXElementRef node, AXReadDeadline deadline) const;

    AXElementCore& m_core;
    AXReadBudget m_budget;
};

// The label of an element: its title when non-empty, else its description when non-empty.
std::optional<QString> elementLabel(const AXAttributeValues& values);

struct AXSurroundingLabels
{
    static constexpr qint64 labelCap = 16;

    QStringList labels;
    // What the collection met, in order: the parent read's and the deadline's first, then the walk's.
    QList<AXReadTruncation> truncations;
};

// Walks the subtree under the focused element's parent (the element itself when it has none
// readable) and gathers the labels of every node but the focused one.
QCoro::Task<AXSurroundingLabels> collectSurroundingLabels(AXElementRef focused, AXReadBudget budget,
                                                          AXReadDeadline deadline, AXElementCore& core);

} // namespace AccessibilityKit
