#include "AccessibilityKit/ax_focus_context_reader.h"

#include "AccessibilityKit/ax_focus_reader.h"
#include "AccessibilityKit/ax_ranged_text_window.h"
#include "AccessibilityKit/ax_surrounding_labels.h"

namespace AccessibilityKit {

namespace {

AXFocusContextOutcome deadlinePassedBeforeReading()
{
    AXPartialFocusContext partial{{}, AXFocusContext::empty()};
    recordDeadlineExpired(partial.truncations);
    return AXFocusContextOutcome::partial(std::move(partial));
}

AXFocusContextOutcome partialOutcome(AXReadTruncations truncations, AXFocusContext context)
{
    return AXFocusContextOutcome::partial(AXPartialFocusContext{std::move(truncations), std::move(context)});
}

} // namespace

const AXFocusContext& AXFocusContext::empty()
{
    static const AXFocusContext context;
    return context;
}

AXReadTruncations AXFocusContextOutcome::truncations() const
{
    if (const auto* partial = std::get_if<AXPartialFocusContext>(&m_value))
        return partial->truncations;
    if (const auto* failure = std::get_if<AXFailure>(&m_value))
        return {AXReadTruncation::transportFailed(*failure)};
    return {};
}

std::optional<AXFocusContext> AXFocusContextOutcome::context() const
{
    if (const auto* context = std::get_if<AXFocusContext>(&m_value))
        return *context;
    if (const auto* partial = std::get_if<AXPartialFocusContext>(&m_value))
        return partial->context;
    return std::nullopt;
}

std::optional<AXFailure> AXFocusContextOutcome::failure() const
{
    if (const auto* failure = std::get_if<AXFailure>(&m_value))
        return *failure;
    return std::nullopt;
}

QCoro::Task<AXFocusContextOutcome> FocusContextReader::readContext(AXElementRef element, AXReadBudget budget,
                                                                   fdn::Duration within)
{
    const AXReadDeadline deadline = AXReadDeadline::after(within);
    const AXFocusContextOutcome outcome = co_await readContext(std::move(element), std::move(budget), deadline);
    co_return outcome;
}

QList<AXAttributeRequest> AXBoundedFocusContextReader::elementRequests()
{
    return {{QString(AXAttribute::role), AXAttributeKind::string},
            {QString(AXAttribute::subrole), AXAttributeKind::string},
            {QString(AXAttribute::title), AXAttributeKind::string},
            {QString(AXAttribute::description), AXAttributeKind::string},
            {QString(AXAttribute::placeholderValue), AXAttributeKind::string},
            {QString(AXAttribute::isEditable), AXAttributeKind::boolean},
            {QString(AXAttribute::numberOfCharacters), AXAttributeKind::integer},
            {QString(AXAttribute::selectedTextRange), AXAttributeKind::range}};
}

bool AXBoundedFocusContextReader::isEditable(const AXAttributeValues& values)
{
    if (const std::optional<bool> flag = values.boolean(AXAttribute::isEditable))
        return *flag;
    return SystemAXFocusReader::hasEditableRole(values.string(AXAttribute::role),
                                                values.string(AXAttribute::subrole));
}

QCoro::Task<AXFocusContextOutcome> AXBoundedFocusContextReader::readContext(AXElementRef element, AXReadBudget budget,
                                                                            AXReadDeadline deadline)
{
    if (deadline.isExpired())
        co_return deadlinePassedBeforeReading();
    const fdn::Duration timeout = budget.callTimeout(deadline);
    const AXResult<AXAttributeValues> read = co_await m_core.values(elementRequests(), element, timeout);
    if (const AXFailure* failure = failureOf(read))
        co_return AXFocusContextOutcome::unavailable(*failure);
    const AXAttributeValues& values = std::get<AXAttributeValues>(read);

    AXReadTruncations truncations;
    if (const std::optional<AXFailure> transport = values.transportFailure())
        recordTransportFailure(*transport, truncations);
    if (deadline.isExpired())
        recordDeadlineExpired(truncations);

    const AXRangedTextWindow window = co_await AXRangedTextWindow::read(element, values.storage, budget.contextWindow(),
                                                                        deadline, budget.callCeiling(), m_core);
    merge(window.truncations, truncations);
    const AXSurroundingLabels labels = co_await collectSurroundingLabels(element, budget, deadline, m_core);
    merge(labels.truncations, truncations);

    AXFocusContext context;
    context.role = values.string(AXAttribute::role);
    context.subrole = values.string(AXAttribute::subrole);
    context.label = elementLabel(values);
    context.placeholder = values.string(AXAttribute::placeholderValue);
    context.isEditable = isEditable(values);
    context.characterCount = window.characterCount;
    context.caretRange = window.caretRange;
    context.textBeforeCursor = window.before;
    context.selectedText = window.selected;
    context.textAfterCursor = window.after;
    context.surroundingLabels = labels.labels;
    if (truncations.isEmpty())
        co_return AXFocusContextOutcome::complete(std::move(context));
    co_return partialOutcome(std::move(truncations), std::move(context));
}

} // namespace AccessibilityKit
