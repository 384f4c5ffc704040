// Answers, over and over and cheaply, whether an attribute of another application's element
// still holds a text. At most one read runs at a time; while it runs only the newest question
// waits, and the ones it pushes out or that went stale are answered superseded without a read.
#pragma once

#include "AccessibilityKit/ax_element_core.h"
#include "AccessibilityKit/ax_read_budget.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace AccessibilityKit {

class AXCoalescedValueReader
{
public:
    static constexpr fdn::Duration defaultBudget = std::chrono::milliseconds(250);
    // Replaces the accessibility read; nothing counts as an unreadable value.
    using ReadValueOverride = std::function<QCoro::Task<std::optional<QString>>(AXElementRef, QString)>;
    using Completion = std::function<void(AXValueSnapshotOutcome)>;

    explicit AXCoalescedValueReader(AXElementCore& core, fdn::Duration budget = defaultBudget,
                                    ReadValueOverride readValueOverride = {});
    AXCoalescedValueReader(const AXCoalescedValueReader&) = delete;
    AXCoalescedValueReader& operator=(const AXCoalescedValueReader&) = delete;

    QCoro::Task<AXValueSnapshotOutcome> matchesSnapshot(QString expected, QString attribute, AXElementRef element);
    // `completion` is called exactly once: on the reader's task, on the thread whose later
    // question pushed this one out, or on the thread that invalidates.
    void matchesSnapshot(QString expected, QString attribute, AXElementRef element, Completion completion);
    // Everything asked before is answered superseded; a read already running is not interrupted.
    void invalidate();

private:
    struct Shared;
    struct Request;
    std::shared_ptr<Shared> m_shared;
};

} // namespace AccessibilityKit
