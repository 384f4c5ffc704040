// Reading the text of another application's field in ways that survive real applications:
// single-line fields whose empty value is genuine, text areas whose value is empty, stale or only
// the placeholder, and browser editors reached only through text positions of an enclosing
// element. Every read goes through the access handed in; a failed, timed-out or mistyped read
// is absent. Texts longer than the limit are dropped, never cut.
#pragma once

#include "AccessibilityKit/ax_immediate_element_access.h"

#include <QSet>

namespace AccessibilityKit {

// Text positions on this platform are (element, UTF-16 offset) pairs of the bus. These are the
// position operations the field readers need, answered from the bus's element and offset reads.
// The container answers for every position inside its application.
class AXTextMarkerReads
{
public:
    using Access = AXImmediateElementAccess;

    // The selection of the editable descendant holding the caret (the container's own when the
    // focus is not inside it), as a position range.
    static std::optional<AXOpaqueValueRef> selectedMarkerRange(const AXElementRef& container, const Access& access);
    // The element a position lies in; nothing for a position of another application.
    static std::optional<AXElementRef> elementForMarker(const AXElementRef& container, const AXOpaqueValueRef& marker);
    // The whole text of `element` as a position range.
    static std::optional<AXOpaqueValueRef> markerRangeForElement(const AXElementRef& container,
                                                                 const AXElementRef& element, const Access& access);
    // The range between two positions of one element, in text order.
    static std::optional<AXOpaqueValueRef> rangeForUnorderedMarkers(const AXElementRef& container,
                                                                    const AXOpaqueValueRef& a,
                                                                    const AXOpaqueValueRef& b);
    static std::optional<QString> stringForMarkerRange(const AXElementRef& container, const AXOpaqueValueRef& range,
                                                       const Access& access);
};

class AXFieldTextReader
{
public:
    using Access = AXImmediateElementAccess;

    // UTF-16 units: a longer text is treated as absent.
    static constexpr qsizetype textLimit = 1'000'000;
    static bool isWithinLimit(const QString& text) { return text.size() <= textLimit; }

    struct ScopedSource
    {
        // Answers the position queries.
        AXElementRef container;
        // The editable element whose text is meant; may be the container.
        AXElementRef captureElement;
        QString text;
    };

    static const QSet<QString>& textRoles();
    static const QSet<QString>& singleLineTextRoles();

    // Without soft hyphens and zero-width characters, trimmed of white space and line breaks.
    static QString normalizedForPlaceholderComparison(const QString& text);

    static std::optional<QString> readDirectText(const AXElementRef& element, const std::optional<QString>& role,
                                                 const Access& access);
    // A text role that is not a secure one; role and subrole from the facts when given.
    static bool isPlainTextRole(const AXElementRef& element, const std::optional<AXFocusedElementFacts>& facts,
                                const Access& access);
    static std::optional<AXElementRef> editableElementAtSelection(const AXElementRef& container, const Access& access);
    static std::optional<ScopedSource> resolveScopedSource(const AXElementRef& element,
                                                           const std::optional<AXFocusedElementFacts>& facts,
                                                           const Access& access);
    static std::optional<QString> readSelectedText(const AXElementRef& element, const Access& access);
    // Whether the value is the placeholder of any of the elements.
    static bool valueMatchesPlaceholder(const QString& value, const QList<AXElementRef>& elements,
                                        const Access& access);
    // Where the text selected before a paste lies inside `value`: the reported range does not
    // always index that value.
    static std::optional<AXRange> locateSelection(const std::optional<QString>& value, qint64 location, qint64 length,
                                                  bool rangeIsAbsent, const std::optional<QString>& selectedText);
};

} // namespace AccessibilityKit
