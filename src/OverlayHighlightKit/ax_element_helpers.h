// The few shared ways of asking another application's elements: a string, an element, the
// children, the frame, the widest scroll pane below an element, a descendant by identifier or
// description. Every failure (time-out, missing attribute, value of another kind) is nothing.
// The reads block: they run off the main thread, on the extraction's worker.
#pragma once

#include "AccessibilityKit/ax_values.h"

#include <QList>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace AccessibilityKit {
class AXImmediateElementAccess;
class AXProcessAccess;
} // namespace AccessibilityKit

namespace OverlayHighlightKit {

using AccessibilityKit::AXElementRef;

// Synchronous reads of other applications' elements, each bounded by the reader's time-out.
class AXElementReader
{
public:
    virtual ~AXElementReader() = default;
    virtual std::optional<AccessibilityKit::AXAttributeValue> attribute(const AXElementRef& element,
                                                                        const QString& name,
                                                                        AccessibilityKit::AXAttributeKind kind) = 0;
    virtual std::optional<AXElementRef> elementAttribute(const AXElementRef& element, const QString& name) = 0;
    virtual QList<AXElementRef> children(const AXElementRef& element) = 0;
    virtual std::optional<AccessibilityKit::AXAttributeValue> parameterized(
        const AXElementRef& element, const QString& name, const AccessibilityKit::AXParameterValue& parameter,
        AccessibilityKit::AXAttributeKind kind) = 0;
    virtual std::optional<AXElementRef> applicationElement(qint32 pid) = 0;
    // The same parameterized read for many elements, an answer per pair in order. One by one
    // here; the lanes send the calls of one application together.
    using ParameterizedRead = std::pair<AXElementRef, AccessibilityKit::AXParameterValue>;
    virtual std::vector<std::optional<AccessibilityKit::AXAttributeValue>> parameterizedMany(
        const std::vector<ParameterizedRead>& reads, const QString& name, AccessibilityKit::AXAttributeKind kind)
    {
        std::vector<std::optional<AccessibilityKit::AXAttributeValue>> values;
        values.reserve(reads.size());
        for (const auto& [element, parameter] : reads)
            values.push_back(parameterized(element, name, parameter, kind));
        return values;
    }
};

// Over the given bus and lanes with `timeout` per call (the bridge's 1 s). Never on
// the main thread: a call there would hold it for the whole time-out.
std::shared_ptr<AXElementReader> makeLaneElementReader(AccessibilityKit::AXProcessAccess& process,
                                                       std::chrono::milliseconds timeout);
// The same over a given access (tests over a fake bus).
std::shared_ptr<AXElementReader> makeLaneElementReader(AccessibilityKit::AXImmediateElementAccess& access);

// Walks visit at most this many children of each element.
inline constexpr int maxChildrenVisited = 2000;

std::optional<QString> stringAttribute(AXElementReader& reader, const AXElementRef& element, const QString& name);
std::optional<QString> elementRole(AXElementReader& reader, const AXElementRef& element);
// "AXValue" as text, read only when "AXNumberOfCharacters" says it is no longer than
// maxValueCharacters: another application's huge text is never transferred.
std::optional<QString> textValue(AXElementReader& reader, const AXElementRef& element);
inline constexpr qint64 maxValueCharacters = 1'000'000;
// The roles that carry text the user cannot edit: labels and static text, paragraphs and other
// groups, headings, and document pages (which the role table leaves unknown).
bool isStaticTextRole(const QString& role);
std::optional<AXElementRef> elementAttribute(AXElementReader& reader, const AXElementRef& element, const QString& name);
QList<AXElementRef> childElements(AXElementReader& reader, const AXElementRef& element);
// Position and size; the size unchanged even when zero or negative.
std::optional<QRectF> elementFrame(AXElementReader& reader, const AXElementRef& element);
// The widest "AXScrollArea" at or below the element (depth 40); the first collected wins a tie.
std::optional<AXElementRef> widestScrollArea(AXElementReader& reader, const AXElementRef& element);
std::optional<AXElementRef> findDescendantByIdentifier(AXElementReader& reader, const AXElementRef& element,
                                                       const QString& wanted, int depth);
std::optional<AXElementRef> findDescendantByDescription(AXElementReader& reader, const AXElementRef& element,
                                                        const QString& wanted, int depth);

using CharacterSet = std::function<bool(char32_t)>;
bool isWhitespaceOrNewline(char32_t scalar);
// Letters, marks and digits (general categories L, M, N).
bool isAlphanumeric(char32_t scalar);
// Whether a scalar of `text` lies outside `set`; false for the empty text.
bool containsCharacterOutside(QStringView text, const CharacterSet& set);

} // namespace OverlayHighlightKit
