#include "AccessibilityKit/ax_ranged_text_window.h"

#include <algorithm>
#include <limits>

namespace AccessibilityKit {

namespace {

void recordOnce(const AXReadTruncation& truncation, QList<AXReadTruncation>& into)
{
    if (!into.contains(truncation))
        into.append(truncation);
}

AXRangedTextWindow earlyWindow(std::optional<AXRange> caret, std::optional<qint64> count, AXReadTruncation truncation)
{
    AXRangedTextWindow window;
    window.caretRange = caret;
    window.characterCount = count;
    window.truncations.append(truncation);
    return window;
}

QString& slotText(AXRangedTextWindow& window, AXRangedTextSlot slot)
{
    switch (slot) {
    case AXRangedTextSlot::before:
        return window.before;
    case AXRangedTextSlot::selected:
        return window.selected;
    case AXRangedTextSlot::after:
        break;
    }
    return window.after;
}

} // namespace

AXRangedTextWindow::Plan AXRangedTextWindow::plan(qint64 location, qint64 length, std::optional<qint64> characterCount,
                                                  qint64 window)
{
    Plan plan;
    auto& [requests, truncations] = plan;
    const qint64 before = std::min(location, window);
    if (before > 0)
        requests.append({AXRangedTextSlot::before, {location - before, before}});
    if (window < location)
        recordOnce(AXReadTruncation::textWindowClamped(window), truncations);
    const qint64 selected = std::min(length, window);
    if (selected > 0)
        requests.append({AXRangedTextSlot::selected, {location, selected}});
    if (window < length)
        recordOnce(AXReadTruncation::textWindowClamped(window), truncations);
    const qint64 end = location + length;
    if (!characterCount) {
        recordOnce(AXReadTruncation::textUnavailable(AXFailure::Kind::noValue), truncations);
        return plan;
    }
    const qint64 remaining = *characterCount - end;
    // A selection reaching past the reported count leaves nothing to read after it.
    if (remaining < 0)
        return plan;
    const qint64 after = std::min(remaining, window);
    if (after > 0)
        requests.append({AXRangedTextSlot::after, {end, after}});
    if (window < remaining)
        recordOnce(AXReadTruncation::textWindowClamped(window), truncations);
    return plan;
}

QCoro::Task<AXRangedTextWindow> AXRangedTextWindow::read(AXElementRef element, QHash<QString, AXAttributeValue> values,
                                                         qint64 contextWindow, AXReadDeadline deadline,
                                                         fdn::Duration callCeiling, AXElementCore& core)
{
    std::optional<qint64> count;
    if (const auto found = values.constFind(AXAttribute::numberOfCharacters); found != values.constEnd()) {
        if (const auto* number = std::get_if<qint64>(&*found))
            count = *number;
    }
    std::optional<AXRange> selection;
    if (const auto found = values.constFind(AXAttribute::selectedTextRange); found != values.constEnd()) {
        if (const auto* range = std::get_if<AXRange>(&*found))
            selection = *range;
    }
    if (!selection) {
        const AXReadTruncation missing = contextWindow > 0 ? AXReadTruncation::textUnavailable(AXFailure::Kind::noValue)
                                                           : AXReadTruncation::textWindowClamped(0);
        co_return earlyWindow(std::nullopt, count, missing);
    }
    if (contextWindow < 1)
        co_return earlyWindow(selection, count, AXReadTruncation::textWindowClamped(0));
    // An end past what a 64-bit position holds is as unusable as a negative one.
    if (selection->location < 0 || selection->length < 0
        || selection->length > std::numeric_limits<qint64>::max() - selection->location) {
        co_return earlyWindow(selection, count, AXReadTruncation::textUnavailable(AXFailure::Kind::noValue));
    }
    const qint64 window = std::min(contextWindow, maxWindow);
    Plan planned = plan(selection->location, selection->length, count, window);
    AXRangedTextWindow result;
    result.characterCount = count;
    result.caretRange = selection;
    result.truncations = std::move(planned.second);
    for (const AXRangedTextRequest& request : std::as_const(planned.first)) {
        if (deadline.isExpired()) {
            recordOnce(AXReadTruncation::deadlineExpired(), result.truncations);
            break;
        }
        const fdn::Duration timeout = deadline.timeout(callCeiling);
        const QString attribute(AXAttribute::stringForRange);
        const AXParameterValue parameter(request.range);
        const AXResult<AXAttributeValue> read = co_await core.parameterizedValue(attribute, parameter, element,
                                                                                 AXAttributeKind::string, timeout);
        if (const AXFailure* failure = failureOf(read)) {
            recordOnce(failure->isTransportFailure() ? AXReadTruncation::transportFailed(*failure)
                                                     : AXReadTruncation::textUnavailable(*failure),
                       result.truncations);
            continue;
        }
        if (const auto* text = std::get_if<QString>(&std::get<AXAttributeValue>(read)))
            slotText(result, request.slot) = *text;
    }
    co_return result;
}

} // namespace AccessibilityKit
