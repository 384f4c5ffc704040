#include "AccessibilityKit/ax_focus_context_reader.h"

#include "AccessibilityKit/ax_embedded_text.h"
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

using Assembly = AXEmbeddedTextAssembly;

// A browser's editable block counts one unit per embedded paragraph, and its caret sits on the
// paragraph's character: text around such a caret says nothing yet.
bool holdsEmbeddedObjects(const AXRangedTextWindow& window)
{
    return window.caretRange && window.characterCount
        && (window.before.contains(Assembly::objectReplacement) || window.selected.contains(Assembly::objectReplacement)
            || window.after.contains(Assembly::objectReplacement));
}

Assembly::NextTimeout readTimeouts(AXReadDeadline deadline, fdn::Duration ceiling)
{
    return [deadline, ceiling]() -> std::optional<fdn::Duration> {
        if (deadline.isExpired())
            return std::nullopt;
        return deadline.timeout(ceiling);
    };
}

AXParameterValue wholeText(qint64 count)
{
    return AXParameterValue(AXRange{0, count});
}

// The window around `caret` cut from a text already read whole.
AXRangedTextWindow windowIn(const QString& text, AXRange caret, qint64 contextWindow)
{
    const qint64 window = std::min(contextWindow, AXRangedTextWindow::maxWindow);
    const AXRangedTextWindow::Plan plan = AXRangedTextWindow::plan(caret.location, caret.length, text.size(), window);
    AXRangedTextWindow result;
    result.characterCount = text.size();
    result.caretRange = caret;
    result.truncations = plan.second;
    for (const AXRangedTextRequest& request : plan.first) {
        const QString cut = text.mid(request.range.location, request.range.length);
        switch (request.slot) {
        case AXRangedTextSlot::before:
            result.before = cut;
            break;
        case AXRangedTextSlot::selected:
            result.selected = cut;
            break;
        case AXRangedTextSlot::after:
            result.after = cut;
            break;
        }
    }
    return result;
}

// The block's text rebuilt from its paragraphs, the caret placed by the paragraph holding it,
// and the window read from that text; nothing when any of it cannot be read.
QCoro::Task<std::optional<AXRangedTextWindow>> embeddedWindow(AXElementCore& core, AXElementRef element,
                                                              AXRangedTextWindow window, qint64 contextWindow,
                                                              AXReadDeadline deadline, fdn::Duration ceiling)
{
    const qint64 count = *window.characterCount;
    if (count < 1 || count > Assembly::textLimit || deadline.isExpired())
        co_return std::nullopt;
    const QString attribute(AXAttribute::stringForRange);
    const AXResult<AXAttributeValue> read = co_await core.parameterizedValue(
        attribute, wholeText(count), element, AXAttributeKind::string, deadline.timeout(ceiling));
    if (failureOf(read))
        co_return std::nullopt;
    const QString* own = std::get_if<QString>(&std::get<AXAttributeValue>(read));
    if (!own)
        co_return std::nullopt;
    const QString text = *own;
    const Assembly::NextTimeout timeouts = readTimeouts(deadline, ceiling);
    const std::optional<QList<AXEmbeddedPart>> parts = co_await Assembly::fetchParts(core, element, text, timeouts,
                                                                                     true);
    if (!parts)
        co_return std::nullopt;
    const std::optional<AXEmbeddedText> assembled = Assembly::assemble(text, *parts);
    if (!assembled)
        co_return std::nullopt;
    const std::optional<AXRange> caret = Assembly::assembledSelection(text, *assembled, *parts, *window.caretRange);
    if (!caret)
        co_return std::nullopt;
    co_return windowIn(assembled->text, *caret, contextWindow);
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
    return SystemAXFocusReader::hasEditableRole(values.string(AXAttribute::role), values.string(AXAttribute::subrole));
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

    AXRangedTextWindow window = co_await AXRangedTextWindow::read(element, values.storage, budget.contextWindow(),
                                                                  deadline, budget.callCeiling(), m_core);
    if (holdsEmbeddedObjects(window)) {
        std::optional<AXRangedTextWindow> rebuilt = co_await embeddedWindow(
            m_core, element, window, budget.contextWindow(), deadline, budget.callCeiling());
        if (rebuilt)
            window = std::move(*rebuilt);
        else if (deadline.isExpired())
            recordDeadlineExpired(window.truncations);
    }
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
