#include "AccessibilityKit/ax_field_text_reader.h"

#include "AccessibilityKit/ax_embedded_text.h"
#include "AccessibilityKit/ax_payload_shaping.h"

#include <algorithm>

namespace AccessibilityKit {
namespace {

namespace Bus = Platform::Accessibility;

const QString secureTextFieldRole = QStringLiteral("AXSecureTextField");

std::optional<Bus::TextPosition> positionOf(const AXOpaqueValueRef& marker)
{
    if (const auto* position = std::get_if<Bus::TextPosition>(&marker.value))
        return *position;
    return std::nullopt;
}

bool isNonEmpty(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

using Assembly = AXEmbeddedTextAssembly;
constexpr QChar embeddedObject = Assembly::objectReplacement;

// The text of a browser's editable block with each embedded element's text in place; nothing
// when the children do not line up or a read fails.
std::optional<QString> withEmbeddedText(const AXElementRef& element, const QString& text,
                                        const AXImmediateElementAccess& access, int depth)
{
    const qsizetype embedded = text.count(embeddedObject);
    if (embedded == 0)
        return text;
    if (!Assembly::isWithinBounds(embedded, depth))
        return std::nullopt;
    const QList<AXElementRef> children = access.children(element);
    if (!Assembly::childCountMayLineUp(embedded, children.size()))
        return std::nullopt;
    QList<std::optional<QString>> roles;
    for (const AXElementRef& child : children)
        roles.append(access.stringAttribute(AXAttribute::role, child));
    const std::optional<QList<qsizetype>> objects = Assembly::embeddedChildren(roles, embedded);
    if (!objects)
        return std::nullopt;
    QList<AXEmbeddedPart> parts;
    for (const qsizetype index : *objects) {
        const std::optional<QString> own = access.stringAttribute(AXAttribute::value, children[index]);
        if (!own)
            return std::nullopt;
        std::optional<QString> inner = withEmbeddedText(children[index], *own, access, depth + 1);
        if (!inner)
            return std::nullopt;
        parts.append(AXEmbeddedPart{std::move(*inner), !Assembly::isInlineRole(roles[index]), std::nullopt});
    }
    std::optional<AXEmbeddedText> assembled = Assembly::assemble(text, parts);
    if (!assembled)
        return std::nullopt;
    return std::move(assembled->text);
}

// The text as written when it embeds elements; as read when it cannot be rebuilt.
QString expandedText(const AXElementRef& element, QString text, const AXImmediateElementAccess& access)
{
    if (!text.contains(embeddedObject))
        return text;
    std::optional<QString> rebuilt = withEmbeddedText(element, text, access, 0);
    return rebuilt ? std::move(*rebuilt) : text;
}

} // namespace

// Text positions

std::optional<AXOpaqueValueRef> AXTextMarkerReads::selectedMarkerRange(const AXElementRef& container,
                                                                       const Access& access)
{
    AXElementRef holder = container;
    // The caret of a web page lives in its focused editable descendant, not in the page.
    if (const std::optional<AXElementRef> focused = access.elementRefAttribute(AXAttribute::focusedUIElement,
                                                                               container);
        focused && focused->pid == container.pid && focused->element.busName == container.element.busName)
        holder = *focused;
    std::optional<AXOpaqueValueRef> range = access.opaqueAttribute(AXAttribute::selectedTextMarkerRange, holder);
    if (!range || !range->isTextMarkerRange())
        return std::nullopt;
    // Positions are answered for the whole application by the container.
    range->pid = container.pid;
    range->generation = container.generation;
    return range;
}

std::optional<AXElementRef> AXTextMarkerReads::elementForMarker(const AXElementRef& container,
                                                                const AXOpaqueValueRef& marker)
{
    const std::optional<Bus::TextPosition> position = positionOf(marker);
    if (!position || marker.pid != container.pid || position->element.isNull()
        || position->element.busName != container.element.busName)
        return std::nullopt;
    return AXElementRef{position->element, container.pid, marker.generation};
}

std::optional<AXOpaqueValueRef> AXTextMarkerReads::markerRangeForElement(const AXElementRef& container,
                                                                         const AXElementRef& element,
                                                                         const Access& access)
{
    if (element.pid != container.pid || element.element.busName != container.element.busName)
        return std::nullopt;
    const std::optional<qint64> count = access.intAttribute(AXAttribute::numberOfCharacters, element);
    if (!count || *count < 0)
        return std::nullopt;
    const Bus::TextPositionRange range{{element.element, 0}, {element.element, *count}};
    return AXOpaqueValueRef{range, container.pid, container.generation};
}

std::optional<AXOpaqueValueRef> AXTextMarkerReads::rangeForUnorderedMarkers(const AXElementRef& container,
                                                                            const AXOpaqueValueRef& a,
                                                                            const AXOpaqueValueRef& b)
{
    const std::optional<Bus::TextPosition> first = positionOf(a);
    const std::optional<Bus::TextPosition> second = positionOf(b);
    if (!first || !second || a.pid != container.pid || b.pid != container.pid || first->element != second->element)
        return std::nullopt;
    const Bus::TextPositionRange range = first->offset <= second->offset ? Bus::TextPositionRange{*first, *second}
                                                                         : Bus::TextPositionRange{*second, *first};
    return AXOpaqueValueRef{range, container.pid, container.generation};
}

std::optional<QString> AXTextMarkerReads::stringForMarkerRange(const AXElementRef& container,
                                                               const AXOpaqueValueRef& range, const Access& access)
{
    if (!range.isTextMarkerRange())
        return std::nullopt;
    return access.parameterizedStringValue(AXAttribute::stringForTextMarkerRange, range, container);
}

// Field text

const QSet<QString>& AXFieldTextReader::textRoles()
{
    static const QSet<QString> roles = {QStringLiteral("AXTextArea"), QStringLiteral("AXTextField"),
                                        QStringLiteral("AXSearchField"), QStringLiteral("AXComboBox")};
    return roles;
}

const QSet<QString>& AXFieldTextReader::singleLineTextRoles()
{
    static const QSet<QString> roles = {QStringLiteral("AXTextField"), QStringLiteral("AXSearchField")};
    return roles;
}

QString AXFieldTextReader::normalizedForPlaceholderComparison(const QString& text)
{
    QString kept;
    kept.reserve(text.size());
    for (const QChar unit : text) {
        const char16_t code = unit.unicode();
        if (code == 0x00AD || code == 0x200B || code == 0x200C || code == 0x200D || code == 0xFEFF)
            continue;
        kept.append(unit);
    }
    // QString::trimmed drops white space, line breaks included.
    return kept.trimmed();
}

std::optional<QString> AXFieldTextReader::readDirectText(const AXElementRef& element,
                                                         const std::optional<QString>& role, const Access& access)
{
    std::optional<QString> value = access.stringAttribute(AXAttribute::value, element);
    if (isNonEmpty(value) && isWithinLimit(*value))
        value = expandedText(element, *value, access);
    if (isNonEmpty(value))
        return isWithinLimit(*value) ? value : std::nullopt;
    if (value && role && singleLineTextRoles().contains(*role))
        return value;
    // An empty or missing value of a text area is often stale: ask for the characters, but only
    // when there are not too many of them.
    const std::optional<qint64> count = access.intAttribute(AXAttribute::numberOfCharacters, element);
    if (count && *count >= 0 && *count <= textLimit) {
        if (*count == 0)
            return QString();
        const std::optional<QString> text = access.parameterizedStringValue(AXAttribute::stringForRange,
                                                                            AXRange{0, *count}, element);
        if (text && isWithinLimit(*text)) {
            const QString expanded = expandedText(element, *text, access);
            if (isWithinLimit(expanded))
                return expanded;
        }
    }
    return value;
}

bool AXFieldTextReader::isPlainTextRole(const AXElementRef& element, const std::optional<AXFocusedElementFacts>& facts,
                                        const Access& access)
{
    const std::optional<QString> role = facts ? facts->role : access.stringAttribute(AXAttribute::role, element);
    const std::optional<QString> subrole = facts ? facts->subrole
                                                 : access.stringAttribute(AXAttribute::subrole, element);
    if (role == secureTextFieldRole || subrole == secureTextFieldRole || !role)
        return false;
    return textRoles().contains(*role);
}

std::optional<AXElementRef> AXFieldTextReader::editableElementAtSelection(const AXElementRef& container,
                                                                          const Access& access)
{
    const std::optional<AXOpaqueValueRef> selection = AXTextMarkerReads::selectedMarkerRange(container, access);
    if (!selection)
        return std::nullopt;
    const auto bounds = selection->markerRangeBounds();
    if (!bounds)
        return std::nullopt;
    const std::optional<AXElementRef> found = AXTextMarkerReads::elementForMarker(container, bounds->first);
    if (!found || found->pid != container.pid || !isPlainTextRole(*found, std::nullopt, access))
        return std::nullopt;
    return found;
}

std::optional<AXFieldTextReader::ScopedSource> AXFieldTextReader::resolveScopedSource(
    const AXElementRef& element, const std::optional<AXFocusedElementFacts>& facts, const Access& access)
{
    auto textOf = [&](const AXElementRef& target) -> std::optional<QString> {
        const std::optional<AXOpaqueValueRef> range = AXTextMarkerReads::markerRangeForElement(element, target, access);
        if (!range)
            return std::nullopt;
        std::optional<QString> text = AXTextMarkerReads::stringForMarkerRange(element, *range, access);
        if (!text || !isWithinLimit(*text))
            return std::nullopt;
        QString expanded = expandedText(target, std::move(*text), access);
        if (!isWithinLimit(expanded))
            return std::nullopt;
        return expanded;
    };
    if (const std::optional<AXElementRef> candidate = editableElementAtSelection(element, access)) {
        if (std::optional<QString> text = textOf(*candidate))
            return ScopedSource{element, *candidate, std::move(*text)};
    } else if (isPlainTextRole(element, facts, access)) {
        if (std::optional<QString> text = textOf(element))
            return ScopedSource{element, element, std::move(*text)};
    }
    return std::nullopt;
}

std::optional<QString> AXFieldTextReader::readSelectedText(const AXElementRef& element, const Access& access)
{
    const std::optional<QString> selected = access.stringAttribute(AXAttribute::selectedText, element);
    if (isNonEmpty(selected))
        return selected;
    if (const std::optional<AXOpaqueValueRef> range = AXTextMarkerReads::selectedMarkerRange(element, access)) {
        const std::optional<QString> text = AXTextMarkerReads::stringForMarkerRange(element, *range, access);
        if (isNonEmpty(text))
            return text;
    }
    return std::nullopt;
}

bool AXFieldTextReader::valueMatchesPlaceholder(const QString& value, const QList<AXElementRef>& elements,
                                                const Access& access)
{
    if (value.isEmpty())
        return false;
    const QString normalizedValue = normalizedForPlaceholderComparison(value);
    for (const AXElementRef& element : elements) {
        const std::optional<QString> placeholder = access.stringAttribute(AXAttribute::placeholderValue, element);
        if (!isNonEmpty(placeholder))
            continue;
        if (normalizedForPlaceholderComparison(*placeholder) == normalizedValue)
            return true;
    }
    return false;
}

std::optional<AXRange> AXFieldTextReader::locateSelection(const std::optional<QString>& value, qint64 location,
                                                          qint64 length, bool rangeIsAbsent,
                                                          const std::optional<QString>& selectedText)
{
    if (!value || rangeIsAbsent || length <= 0 || !isNonEmpty(selectedText))
        return std::nullopt;
    const QString& text = *value;
    const QString& selected = *selectedText;
    if (text.size() < selected.size())
        return std::nullopt;
    if (location >= 0 && location + selected.size() <= text.size()
        && QStringView(text).mid(location, selected.size()) == selected)
        return AXRange{location, selected.size()};
    if (const std::optional<qint64> found = nearestOccurrence(selected, text, location, 0, true))
        return AXRange{*found, selected.size()};

    // The selection may span line breaks the value spells differently: search without them.
    QString strippedText;
    QList<qint64> fullIndex;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isLineBreak(text[i]))
            continue;
        strippedText.append(text[i]);
        fullIndex.append(i);
    }
    if (strippedText.size() == text.size())
        return std::nullopt;
    QString strippedSelected;
    for (const QChar unit : selected) {
        if (!isLineBreak(unit))
            strippedSelected.append(unit);
    }
    if (strippedSelected.isEmpty() || strippedSelected.size() > strippedText.size())
        return std::nullopt;
    const qint64 clamped = std::clamp<qint64>(location, 0, text.size());
    qint64 breaksBefore = 0;
    for (qint64 i = 0; i < clamped; ++i) {
        if (isLineBreak(text[i]))
            ++breaksBefore;
    }
    const std::optional<qint64> found = nearestOccurrence(strippedSelected, strippedText, clamped - breaksBefore, 0,
                                                          true);
    if (!found)
        return std::nullopt;
    const qint64 start = fullIndex[*found];
    const qint64 end = fullIndex[*found + strippedSelected.size() - 1];
    return AXRange{start, end - start + 1};
}

} // namespace AccessibilityKit
