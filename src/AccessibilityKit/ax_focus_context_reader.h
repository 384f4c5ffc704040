// What surrounds the element that has the keyboard focus in another application (its role,
// label, placeholder, caret, the text around the caret and the labels of its neighbours), read
// within a budget and by a deadline, with how complete the answer is.
#pragma once

#include "AccessibilityKit/ax_element_core.h"
#include "AccessibilityKit/ax_read_budget.h"
#include "AccessibilityKit/ax_read_deadline.h"

#include <QCoro/QCoroTask>

#include <optional>
#include <variant>

namespace AccessibilityKit {

struct AXFocusContext
{
    std::optional<QString> role;
    std::optional<QString> subrole;
    std::optional<QString> label;
    std::optional<QString> placeholder;
    bool isEditable = false;
    std::optional<qint64> characterCount;
    std::optional<AXRange> caretRange;
    QString textBeforeCursor;
    QString selectedText;
    QString textAfterCursor;
    QStringList surroundingLabels;

    bool operator==(const AXFocusContext&) const = default;

    static const AXFocusContext& empty();
};

struct AXPartialFocusContext
{
    // Never empty in a reader's answer.
    AXReadTruncations truncations;
    AXFocusContext context;

    bool operator==(const AXPartialFocusContext&) const = default;
};

// Complete, partial with what cut it short, or unavailable when the element's own read failed.
class AXFocusContextOutcome
{
public:
    static AXFocusContextOutcome complete(AXFocusContext context) { return AXFocusContextOutcome(std::move(context)); }
    static AXFocusContextOutcome partial(AXPartialFocusContext partial)
    {
        return AXFocusContextOutcome(std::move(partial));
    }
    static AXFocusContextOutcome unavailable(AXFailure failure) { return AXFocusContextOutcome(failure); }

    bool isComplete() const { return std::holds_alternative<AXFocusContext>(m_value); }
    // Empty when complete; an unavailable read counts as its failure in transport.
    AXReadTruncations truncations() const;
    // The context read, complete or partial; nothing when unavailable.
    std::optional<AXFocusContext> context() const;
    std::optional<AXFailure> failure() const;

    bool operator==(const AXFocusContextOutcome&) const = default;

private:
    using Value = std::variant<AXFocusContext, AXPartialFocusContext, AXFailure>;
    explicit AXFocusContextOutcome(Value value) : m_value(std::move(value)) {}

    Value m_value;
};

class FocusContextReader
{
public:
    virtual ~FocusContextReader() = default;
    virtual QCoro::Task<AXFocusContextOutcome> readContext(AXElementRef element, AXReadBudget budget,
                                                           AXReadDeadline deadline) = 0;
    // The deadline is `within` from now on the default clock.
    QCoro::Task<AXFocusContextOutcome> readContext(AXElementRef element, AXReadBudget budget, fdn::Duration within);
};

// A browser's editable block, whose text holds one character per embedded paragraph, is read
// through its paragraphs: the caret is placed by the paragraph holding it and the window cut from
// the block's rebuilt text, within the same deadline.
class AXBoundedFocusContextReader final : public FocusContextReader
{
public:
    explicit AXBoundedFocusContextReader(AXElementCore& core) : m_core(core) {}

    using FocusContextReader::readContext;
    QCoro::Task<AXFocusContextOutcome> readContext(AXElementRef element, AXReadBudget budget,
                                                   AXReadDeadline deadline) override;

    // The attributes of the focused element's one batched read, in the order they are asked for.
    static QList<AXAttributeRequest> elementRequests();
    // An explicit editable flag wins; else an editable role; else an editable subrole.
    static bool isEditable(const AXAttributeValues& values);

private:
    AXElementCore& m_core;
};

} // namespace AccessibilityKit
