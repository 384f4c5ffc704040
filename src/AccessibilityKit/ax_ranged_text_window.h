// A bounded amount of text around the caret or selection of another application's text
// element: the text before, the selection and the text after, each at most the context window,
// asked for by range so the whole value is never read.
#pragma once

#include "AccessibilityKit/ax_element_core.h"
#include "AccessibilityKit/ax_read_budget.h"
#include "AccessibilityKit/ax_read_deadline.h"

#include <QCoro/QCoroTask>

#include <optional>
#include <utility>

namespace AccessibilityKit {

enum class AXRangedTextSlot { before, selected, after };

struct AXRangedTextRequest
{
    AXRangedTextSlot slot;
    AXRange range;
    bool operator==(const AXRangedTextRequest&) const = default;
};

struct AXRangedTextWindow
{
    // No window reads more than this many UTF-16 units on one side.
    static constexpr qint64 maxWindow = 1'000'000;

    QString before;
    QString selected;
    QString after;
    std::optional<qint64> characterCount;
    std::optional<AXRange> caretRange;
    QList<AXReadTruncation> truncations;

    bool operator==(const AXRangedTextWindow&) const = default;

    using Plan = std::pair<QList<AXRangedTextRequest>, QList<AXReadTruncation>>;
    static Plan plan(qint64 location, qint64 length, std::optional<qint64> characterCount, qint64 window);

    // Takes the count and the selection from `values` (read before, in the same batch).
    static QCoro::Task<AXRangedTextWindow> read(AXElementRef element, QHash<QString, AXAttributeValue> values,
                                                qint64 contextWindow, AXReadDeadline deadline,
                                                fdn::Duration callCeiling, AXElementCore& core);
};

} // namespace AccessibilityKit
