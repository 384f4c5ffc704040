// The vocabulary in which the module speaks about other applications' elements: attribute and
// action names, the kind a caller wants, typed values, references to elements and to opaque
// values of another application, parameters, hit-test outcomes, and the conversions between
// these and the bus's raw values.
#pragma once

#include "AccessibilityKit/ax_failure.h"
#include "Platform/Accessibility/accessibility_bus.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <utility>
#include <variant>

namespace AccessibilityKit {

namespace AXAttribute {
inline constexpr QLatin1String value("AXValue");
inline constexpr QLatin1String selectedText("AXSelectedText");
inline constexpr QLatin1String selectedTextRange("AXSelectedTextRange");
inline constexpr QLatin1String selectedTextRanges("AXSelectedTextRanges");
inline constexpr QLatin1String numberOfCharacters("AXNumberOfCharacters");
// The selected range and the text's length as the toolkit counts characters (code points or
// UTF-16 units): read without the text, to be compared only with earlier answers of the same kind.
inline constexpr QLatin1String toolkitSelectedRange("AXToolkitSelectedRange");
inline constexpr QLatin1String toolkitCharacterCount("AXToolkitCharacterCount");
// How many ranges the text has selected at once (a browser selects dragged-over table cells one
// range each); the ranges above are the first.
inline constexpr QLatin1String selectionCount("AXSelectionCount");
inline constexpr QLatin1String visibleCharacterRange("AXVisibleCharacterRange");
// Where typed and pasted keys go, in UTF-16 units: a toolkit can keep it apart from its selection.
inline constexpr QLatin1String caretOffset("AXCaretOffset");
inline constexpr QLatin1String insertionPointLineNumber("AXInsertionPointLineNumber");
inline constexpr QLatin1String placeholderValue("AXPlaceholderValue");
inline constexpr QLatin1String role("AXRole");
inline constexpr QLatin1String subrole("AXSubrole");
inline constexpr QLatin1String roleDescription("AXRoleDescription");
inline constexpr QLatin1String title("AXTitle");
inline constexpr QLatin1String description("AXDescription");
inline constexpr QLatin1String help("AXHelp");
inline constexpr QLatin1String identifier("AXIdentifier");
inline constexpr QLatin1String focused("AXFocused");
inline constexpr QLatin1String focusedUIElement("AXFocusedUIElement");
inline constexpr QLatin1String focusedWindow("AXFocusedWindow");
inline constexpr QLatin1String focusedApplication("AXFocusedApplication");
inline constexpr QLatin1String enabled("AXEnabled");
inline constexpr QLatin1String isEditable("AXIsEditable");
inline constexpr QLatin1String position("AXPosition");
inline constexpr QLatin1String size("AXSize");
inline constexpr QLatin1String parent("AXParent");
inline constexpr QLatin1String children("AXChildren");
inline constexpr QLatin1String menuBar("AXMenuBar");
inline constexpr QLatin1String menuItemCmdChar("AXMenuItemCmdChar");
inline constexpr QLatin1String windows("AXWindows");
inline constexpr QLatin1String window("AXWindow");
inline constexpr QLatin1String topLevelUIElement("AXTopLevelUIElement");
inline constexpr QLatin1String url("AXURL");
inline constexpr QLatin1String document("AXDocument");
inline constexpr QLatin1String stringForRange("AXStringForRange");
inline constexpr QLatin1String boundsForRange("AXBoundsForRange");
inline constexpr QLatin1String lineForIndex("AXLineForIndex");
inline constexpr QLatin1String rangeForPosition("AXRangeForPosition");
inline constexpr QLatin1String selectedTextMarkerRange("AXSelectedTextMarkerRange");
inline constexpr QLatin1String stringForTextMarkerRange("AXStringForTextMarkerRange");
inline constexpr QLatin1String boundsForTextMarkerRange("AXBoundsForTextMarkerRange");
inline constexpr QLatin1String textMarkerRangeForLine("AXTextMarkerRangeForLine");
inline constexpr QLatin1String textMarkerRangeForUIElement("AXTextMarkerRangeForUIElement");
inline constexpr QLatin1String textMarkerRangeForUnorderedTextMarkers("AXTextMarkerRangeForUnorderedTextMarkers");
} // namespace AXAttribute

namespace AXAction {
inline constexpr QLatin1String press("AXPress");
inline constexpr QLatin1String raise("AXRaise");
} // namespace AXAction

// `bool` and `int` are keywords: those two kinds are spelled `boolean` and `integer`.
enum class AXAttributeKind { string, boolean, integer, range, point, size, rect, stringArray, url, opaque };

struct AXAttributeRequest
{
    QString attribute;
    AXAttributeKind kind;
    bool operator==(const AXAttributeRequest&) const = default;
};

inline size_t qHash(const AXAttributeRequest& request, size_t seed = 0)
{
    return qHashMulti(seed, request.attribute, static_cast<int>(request.kind));
}

struct AXRange
{
    qint64 location = 0;
    qint64 length = 0;
    bool operator==(const AXRange&) const = default;
};

struct AXPoint
{
    double x = 0;
    double y = 0;
    bool operator==(const AXPoint&) const = default;
};

struct AXSize
{
    double width = 0;
    double height = 0;
    bool operator==(const AXSize&) const = default;
};

struct AXRect
{
    AXPoint origin;
    AXSize size;
    bool operator==(const AXRect&) const = default;
};

// One element of one application, as one read produced it.
struct AXElementRef
{
    Platform::Accessibility::ElementHandle element;
    qint32 pid = 0;
    quint64 generation = 0;

    bool operator==(const AXElementRef&) const = default;
    bool isSameElement(const AXElementRef& other) const { return pid == other.pid && element == other.element; }
    size_t elementHash() const { return qHash(element); }
    bool isInOwnProcess() const { return pid == ownProcessIdentifier(); }
    // The lane or thread its calls run on.
    AXCallTarget callTarget() const { return AXCallTarget::forProcess(pid, element.busName); }
};

// References from different reads differ by generation, as their equality does.
inline size_t qHash(const AXElementRef& reference, size_t seed = 0)
{
    return qHashMulti(seed, reference.pid, reference.generation, reference.element);
}

// A value only its own application understands (text positions above all), with its origin.
struct AXOpaqueValueRef
{
    Platform::Accessibility::RawValue value;
    qint32 pid = 0;
    quint64 generation = 0;

    bool operator==(const AXOpaqueValueRef&) const = default;
    bool isTextMarker() const;
    bool isTextMarkerRange() const;
    // Generations are not compared.
    static bool textMarkersEqual(const AXOpaqueValueRef& a, const AXOpaqueValueRef& b);
    static bool textMarkerRangesEqual(const AXOpaqueValueRef& a, const AXOpaqueValueRef& b);
    std::optional<std::pair<AXOpaqueValueRef, AXOpaqueValueRef>> markerRangeBounds() const;
};

using AXAttributeValue =
    std::variant<QString, bool, qint64, AXRange, AXPoint, AXSize, AXRect, QStringList, QUrl, AXOpaqueValueRef>;

// The raw value decoded as `kind`, or nothing when it is not of that kind.
std::optional<AXAttributeValue> decode(const Platform::Accessibility::RawValue& raw, AXAttributeKind kind,
                                       qint32 ownerPid, quint64 ownerGeneration, bool forbidsOpaque = false);
// The raw value to write into an element of `targetPid`, or nothing when it has none.
std::optional<Platform::Accessibility::RawValue> platformObject(const AXAttributeValue& value, qint32 targetPid);

using AXParameterValue =
    std::variant<AXRange, qint64, AXPoint, AXOpaqueValueRef, QList<AXOpaqueValueRef>, AXElementRef>;
std::optional<Platform::Accessibility::RawValue> platformObject(const AXParameterValue& parameter, qint32 targetPid);

struct AXNoElement
{
    bool operator==(const AXNoElement&) const = default;
};
using AXHitTestOutcome = std::variant<AXElementRef, AXFailure, AXNoElement>;
inline bool isNoElement(const AXHitTestOutcome& outcome)
{
    return std::holds_alternative<AXNoElement>(outcome);
}

// The values and failures of a multiple-attribute read. A name may be in neither: its value
// did not decode into the requested kind.
struct AXAttributeValues
{
    QHash<QString, AXAttributeValue> storage;
    QHash<QString, AXFailure> failures;

    bool operator==(const AXAttributeValues&) const = default;

    std::optional<AXAttributeValue> value(const QString& attribute) const;
    template<typename T>
    std::optional<T> get(const QString& attribute) const
    {
        const auto it = storage.constFind(attribute);
        if (it == storage.constEnd())
            return std::nullopt;
        if (const T* payload = std::get_if<T>(&*it))
            return *payload;
        return std::nullopt;
    }
    std::optional<QString> string(const QString& attribute) const { return get<QString>(attribute); }
    std::optional<bool> boolean(const QString& attribute) const { return get<bool>(attribute); }
    std::optional<qint64> integer(const QString& attribute) const { return get<qint64>(attribute); }
    std::optional<AXRange> range(const QString& attribute) const { return get<AXRange>(attribute); }
    std::optional<AXFailure> failure(const QString& attribute) const;
    bool hasTransportFailure(const QString& attribute) const;

    QSet<QString> readAttributes() const;
    QSet<QString> failedAttributes() const;
    bool isEmpty() const { return storage.isEmpty(); }
    // The transport failure of the first failed name in text order: independent of hash order.
    std::optional<AXFailure> transportFailure() const;
    bool hasTransportFailure() const { return transportFailure().has_value(); }
};

} // namespace AccessibilityKit
