#include "GrammarPolish/Target/grammar_polish_field_reads.h"

#include "AccessibilityKit/ax_values.h"
#include "GrammarPolishKit/grammar_polish_field_heuristics.h"
#include "GrammarPolishKit/grammar_polish_range_math.h"
#include "GrammarPolishKit/grammar_polish_whitespace.h"

namespace vorela::grammar_polish::GrammarPolishFieldReads {

using namespace AccessibilityKit;
using GrammarPolishKit::GrammarPolishFieldHeuristics::consoleMatch;
using GrammarPolishKit::GrammarPolishFieldHeuristics::isNonProseLabel;
using GrammarPolishKit::GrammarPolishFieldHeuristics::isProseLabel;

namespace {

QRectF toRect(const AXRect& rect)
{
    return QRectF(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
}

bool isTrimmedEmpty(const QString& text)
{
    return GrammarPolishKit::GrammarPolishWhitespace::trimmed(text).isEmpty();
}

} // namespace

bool hasPassed(const GrammarPolishTargetServices& services, const Deadline& deadline)
{
    return deadline && services.now() >= *deadline;
}

bool isPlainTextEditingRole(const QString& role, const QString& subrole)
{
    if (subrole == QLatin1String("AXSecureTextField"))
        return false;
    const QString joined = (role + QLatin1Char(' ') + subrole).toLower();
    if (joined.contains(QLatin1String("secure")) || joined.contains(QLatin1String("search")))
        return false;
    return role == QLatin1String("AXTextArea") || role == QLatin1String("AXTextField");
}

AXResult<bool> isSelectedTextSettable(GrammarPolishTargetServices& services, const AXElementRef& element,
                                      const Deadline& deadline)
{
    if (hasPassed(services, deadline))
        return AXFailure(AXFailure::Kind::timedOut);
    const AXResult<bool> settable = services.access->isSettable(AXAttribute::selectedText, element);
    if (const AXFailure* failure = failureOf(settable)) {
        if (failure->kind() == AXFailure::Kind::cannotComplete || failure->kind() == AXFailure::Kind::timedOut)
            return *failure;
        return false;
    }
    if (!std::get<bool>(settable))
        return false;
    if (hasPassed(services, deadline))
        return AXFailure(AXFailure::Kind::timedOut);
    return true;
}

namespace {

// The process in front, where the desktop tells one.
std::optional<qint32> processInFront(GrammarPolishTargetServices& services)
{
    const std::optional<GrammarPolishFrontmostApplicationSnapshot> front = services.desktop.frontmostApplication
        ? services.desktop.frontmostApplication()
        : std::nullopt;
    if (!front || front->processIdentifier <= 0)
        return std::nullopt;
    return front->processIdentifier;
}

bool isUnanswered(const AXFailure& failure)
{
    return failure.kind() == AXFailure::Kind::timedOut || failure.kind() == AXFailure::Kind::cannotComplete;
}

std::optional<AXElementRef> focusedElementOf(GrammarPolishTargetServices& services, const AXElementRef& root,
                                             bool& unanswered)
{
    const AXResult<std::optional<AXElementRef>> focused = services.access->element(AXAttribute::focusedUIElement, root);
    if (const AXFailure* failure = failureOf(focused)) {
        unanswered = unanswered || isUnanswered(*failure);
        return std::nullopt;
    }
    return std::get<std::optional<AXElementRef>>(focused);
}

// The focused element inside the application's active window. A browser leaves the focused state
// on a page of another of its windows, which the search from the application reaches first.
std::optional<AXElementRef> focusedElementInActiveWindow(GrammarPolishTargetServices& services,
                                                         const AXElementRef& application, bool& unanswered)
{
    const AXResult<std::optional<AXElementRef>> window = services.access->element(AXAttribute::focusedWindow,
                                                                                  application);
    if (const AXFailure* failure = failureOf(window)) {
        unanswered = unanswered || isUnanswered(*failure);
        return std::nullopt;
    }
    if (!std::get<std::optional<AXElementRef>>(window))
        return std::nullopt;
    return focusedElementOf(services, *std::get<std::optional<AXElementRef>>(window), unanswered);
}

std::optional<GrammarPolishFocusedField> editableField(GrammarPolishTargetServices& services,
                                                       const AXElementRef& element, bool& unanswered)
{
    const std::vector<std::optional<QString>> kind = services.access->stringValues(
        {AXAttribute::role, AXAttribute::subrole}, element);
    const QString role = kind[0].value_or(QString());
    const QString subrole = kind[1].value_or(QString());
    if (!isPlainTextEditingRole(role, subrole)) {
        // A page holds the focus itself only until the search inside it finds the field.
        unanswered = unanswered || role == QLatin1String("AXWebArea");
        return std::nullopt;
    }
    const AXResult<bool> settable = isSelectedTextSettable(services, element, std::nullopt);
    if (const AXFailure* failure = failureOf(settable)) {
        unanswered = unanswered || isUnanswered(*failure);
        return std::nullopt;
    }
    if (!std::get<bool>(settable))
        return std::nullopt;
    return GrammarPolishFocusedField{element, role, subrole};
}

} // namespace

std::optional<GrammarPolishFocusedField> focusedEditableField(GrammarPolishTargetServices& services)
{
    return searchFocusedEditableField(services).field;
}

GrammarPolishFocusSearch searchFocusedEditableField(GrammarPolishTargetServices& services)
{
    // The active window's focused field first; then the application's own focus, and last the
    // desktop's (a browser answers its page, not the text area in it, as the application's focus).
    // The application in front is asked itself: the search of the whole desktop walks our own
    // windows too and, with the main window open, finds nothing in time.
    GrammarPolishFocusSearch search;
    bool& unanswered = search.unanswered;
    const std::optional<qint32> front = processInFront(services);
    const std::optional<AXElementRef> application = front ? services.access->application(*front) : std::nullopt;
    std::optional<AXElementRef> inWindow;
    std::optional<AXElementRef> inFront;
    if (application) {
        inWindow = focusedElementInActiveWindow(services, *application, unanswered);
        if (inWindow) {
            if (std::optional<GrammarPolishFocusedField> field = editableField(services, *inWindow, unanswered))
                return {std::move(field), false};
        }
        inFront = focusedElementOf(services, *application, unanswered);
        if (inFront && !(inWindow && inFront->isSameElement(*inWindow))) {
            if (std::optional<GrammarPolishFocusedField> field = editableField(services, *inFront, unanswered))
                return {std::move(field), false};
        }
    }
    const std::optional<AXElementRef> desktops = services.access->focusedElement();
    if (!desktops || desktops == inFront || desktops == inWindow)
        return search;
    // A browser behind keeps the focused state on its field as another application comes to the
    // front: that field is no target while the desktop tells who is in front.
    if (front && desktops->pid != *front)
        return search;
    if (std::optional<GrammarPolishFocusedField> field = editableField(services, *desktops, unanswered))
        return {std::move(field), false};
    return search;
}

const QStringList& fieldDescriptorAttributes()
{
    static const QStringList attributes = {
        AXAttribute::role, AXAttribute::subrole,          AXAttribute::title,      AXAttribute::description,
        AXAttribute::help, AXAttribute::placeholderValue, AXAttribute::identifier, AXAttribute::roleDescription};
    return attributes;
}

namespace {

QString descriptorOf(const std::vector<std::optional<QString>>& values)
{
    QStringList kept;
    for (const std::optional<QString>& value : values) {
        if (value)
            kept.append(*value);
    }
    return kept.join(QLatin1Char(' ')).toLower();
}

} // namespace

QString fieldDescriptorText(GrammarPolishTargetServices& services, const AXElementRef& element,
                            const Deadline& deadline)
{
    // A deadline passed while the reads were out leaves the caller refusing the field anyway.
    if (hasPassed(services, deadline))
        return {};
    return descriptorOf(services.access->stringValues(fieldDescriptorAttributes(), element));
}

QString fieldDescriptorText(const AXAttributeValues& read)
{
    std::vector<std::optional<QString>> values;
    values.reserve(std::size_t(fieldDescriptorAttributes().size()));
    for (const QString& attribute : fieldDescriptorAttributes())
        values.push_back(read.string(attribute));
    return descriptorOf(values);
}

bool isContentWritingElement(GrammarPolishTargetServices& services, const AXElementRef& element,
                             const QString& fullText, const QString& role, const QString& subrole,
                             const Deadline& deadline)
{
    if (hasPassed(services, deadline) || !isPlainTextEditingRole(role, subrole))
        return false;
    return isContentWritingElement(services, element, fullText, role, subrole,
                                   fieldDescriptorText(services, element, deadline), deadline);
}

bool isContentWritingElement(GrammarPolishTargetServices& services, const AXElementRef& element,
                             const QString& fullText, const QString& role, const QString& subrole,
                             const QString& descriptor, const Deadline& deadline)
{
    if (hasPassed(services, deadline) || !isPlainTextEditingRole(role, subrole))
        return false;
    if (isNonProseLabel(descriptor))
        return false;
    if (const std::optional<QString> hint = consoleMatch(descriptor)) {
        services.logger.debug(QStringLiteral("Suppressed read-only output field hint=") + *hint);
        return false;
    }
    if (role == QLatin1String("AXTextArea") || isProseLabel(descriptor) || fullText.contains(QLatin1Char('\n')))
        return true;
    if (hasPassed(services, deadline))
        return false;
    const std::optional<QRectF> rect = frame(services, element, deadline);
    return rect && rect->height() >= minimumSingleLineHeight;
}

std::optional<QRectF> frame(GrammarPolishTargetServices& services, const AXElementRef& element,
                            const Deadline& deadline)
{
    if (hasPassed(services, deadline))
        return std::nullopt;
    const std::optional<AXRect> read = services.access->frame(element);
    if (!read || hasPassed(services, deadline))
        return std::nullopt;
    return toRect(*read);
}

std::optional<AXElementRef> window(GrammarPolishTargetServices& services, const AXElementRef& element)
{
    const AXResult<std::optional<AXElementRef>> read = services.access->element(AXAttribute::window, element);
    if (failureOf(read))
        return std::nullopt;
    return std::get<std::optional<AXElementRef>>(read);
}

const QList<AXAttributeRequest>& frameRequests()
{
    static const QList<AXAttributeRequest> requests = {{AXAttribute::position, AXAttributeKind::point},
                                                       {AXAttribute::size, AXAttributeKind::size}};
    return requests;
}

std::optional<QRectF> frameFrom(const AXAttributeValues& read)
{
    const std::optional<AXPoint> origin = read.get<AXPoint>(AXAttribute::position);
    const std::optional<AXSize> size = read.get<AXSize>(AXAttribute::size);
    if (!origin || !size)
        return std::nullopt;
    return toRect(AXRect{*origin, *size});
}

std::optional<QRectF> visibleFrame(GrammarPolishTargetServices& services, const AXElementRef& element,
                                   const Deadline& deadline)
{
    return visibleFrame(services, element, frame(services, element, deadline), deadline);
}

std::optional<QRectF> visibleFrame(GrammarPolishTargetServices& services, const AXElementRef& element,
                                   const std::optional<QRectF>& own, const Deadline& deadline)
{
    if (!own)
        return std::nullopt;
    if (!hasPassed(services, deadline)) {
        if (const std::optional<AXElementRef> container = window(services, element)) {
            if (const std::optional<QRectF> windowFrame = frame(services, *container, deadline)) {
                const QRectF clipped = own->intersected(*windowFrame);
                // A null intersection (no overlap at all) keeps the element's own frame.
                if (!clipped.isNull())
                    return clipped.isEmpty() ? *own : clipped;
            }
        }
    }
    return own;
}

std::optional<QString> selectedText(GrammarPolishTargetServices& services, const AXElementRef& element)
{
    std::optional<QString> text = services.access->stringValue(AXAttribute::selectedText, element);
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

std::optional<QString> selectedTextFromMarkers(GrammarPolishTargetServices& services, const AXElementRef& element)
{
    const std::optional<AXOpaqueValueRef> markers = services.access->opaque(AXAttribute::selectedTextMarkerRange,
                                                                            element);
    if (!markers)
        return std::nullopt;
    std::optional<QString> text = services.access->parameterizedString(AXAttribute::stringForTextMarkerRange,
                                                                       AXParameterValue(*markers), element);
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

std::optional<GrammarPolishResolvedSelection> resolvedSelection(GrammarPolishTargetServices& services,
                                                                const AXElementRef& element, const QString& fullText,
                                                                const std::optional<GrammarPolishUTF16Range>& range)
{
    if (!range || range->length <= 0)
        return std::nullopt;
    return resolvedSelection(services, element, fullText, range, selectedText(services, element));
}

std::optional<GrammarPolishResolvedSelection> resolvedSelection(GrammarPolishTargetServices& services,
                                                                const AXElementRef& element, const QString& fullText,
                                                                const std::optional<GrammarPolishUTF16Range>& range,
                                                                std::optional<QString> selected)
{
    if (!range || range->length <= 0)
        return std::nullopt;
    if (selected && selected->isEmpty())
        selected.reset();
    if (!selected)
        selected = selectedTextFromMarkers(services, element);
    GrammarPolishResolvedSelection resolved;
    resolved.selectedRange = *range;
    if (selected) {
        const std::optional<GrammarPolishUTF16Range> found =
            GrammarPolishKit::GrammarPolishSelectionReconciler::reconcile(fullText, range->location, *selected);
        if (found) {
            resolved.text = fullText.mid(found->location, found->length);
            resolved.valueRange = found;
        } else {
            resolved.text = *selected;
        }
    } else {
        if (!GrammarPolishKit::GrammarPolishRangeMath::fits(range->location, range->length, fullText.size()))
            return std::nullopt;
        resolved.text = fullText.mid(range->location, range->length);
        resolved.valueRange = range;
    }
    if (isTrimmedEmpty(resolved.text))
        return std::nullopt;
    return resolved;
}

std::optional<QString> textAfter(const QString& text, const std::optional<GrammarPolishUTF16Range>& range,
                                 qsizetype limit)
{
    if (!range || !GrammarPolishKit::GrammarPolishRangeMath::fits(range->location, range->length, text.size()))
        return std::nullopt;
    return text.mid(range->location + range->length, limit);
}

} // namespace vorela::grammar_polish::GrammarPolishFieldReads
