#include "AccessibilityKit/ax_values.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace AccessibilityKit {
namespace {

namespace Bus = Platform::Accessibility;

bool isValidRange(qint64 location, qint64 length)
{
    return location >= 0 && length >= 0 && location <= std::numeric_limits<qint64>::max() - length;
}

} // namespace

bool AXOpaqueValueRef::isTextMarker() const
{
    return std::holds_alternative<Bus::TextPosition>(value);
}

bool AXOpaqueValueRef::isTextMarkerRange() const
{
    return std::holds_alternative<Bus::TextPositionRange>(value);
}

bool AXOpaqueValueRef::textMarkersEqual(const AXOpaqueValueRef& a, const AXOpaqueValueRef& b)
{
    return a.pid == b.pid && a.isTextMarker() && b.isTextMarker() && a.value == b.value;
}

bool AXOpaqueValueRef::textMarkerRangesEqual(const AXOpaqueValueRef& a, const AXOpaqueValueRef& b)
{
    return a.pid == b.pid && a.isTextMarkerRange() && b.isTextMarkerRange() && a.value == b.value;
}

std::optional<std::pair<AXOpaqueValueRef, AXOpaqueValueRef>> AXOpaqueValueRef::markerRangeBounds() const
{
    const auto* range = std::get_if<Bus::TextPositionRange>(&value);
    if (!range)
        return std::nullopt;
    return std::make_pair(AXOpaqueValueRef{range->start, pid, generation},
                          AXOpaqueValueRef{range->end, pid, generation});
}

std::optional<AXAttributeValue> decode(const Bus::RawValue& raw, AXAttributeKind kind, qint32 ownerPid,
                                       quint64 ownerGeneration, bool forbidsOpaque)
{
    switch (kind) {
    case AXAttributeKind::string:
        if (const auto* text = std::get_if<QString>(&raw))
            return *text;
        return std::nullopt;
    case AXAttributeKind::boolean:
        if (const auto* flag = std::get_if<bool>(&raw))
            return *flag;
        return std::nullopt;
    case AXAttributeKind::integer:
        if (const auto* number = std::get_if<qint64>(&raw))
            return *number;
        return std::nullopt;
    case AXAttributeKind::range:
        if (const auto* range = std::get_if<Bus::TextRange>(&raw);
            range && isValidRange(range->location, range->length))
            return AXRange{range->location, range->length};
        return std::nullopt;
    case AXAttributeKind::point:
        if (const auto* point = std::get_if<Bus::Point>(&raw))
            return AXPoint{point->x, point->y};
        return std::nullopt;
    case AXAttributeKind::size:
        if (const auto* size = std::get_if<Bus::Size>(&raw))
            return AXSize{size->width, size->height};
        return std::nullopt;
    case AXAttributeKind::rect:
        if (const auto* rect = std::get_if<Bus::Rect>(&raw))
            return AXRect{{rect->origin.x, rect->origin.y}, {rect->size.width, rect->size.height}};
        return std::nullopt;
    case AXAttributeKind::stringArray:
        if (const auto* texts = std::get_if<QStringList>(&raw))
            return *texts;
        return std::nullopt;
    case AXAttributeKind::url:
        if (const auto* text = std::get_if<QString>(&raw)) {
            const QUrl url(*text, QUrl::StrictMode);
            if (url.isValid() && !url.scheme().isEmpty())
                return url;
        }
        return std::nullopt;
    case AXAttributeKind::opaque:
        // Elements are never opaque values.
        if (forbidsOpaque || std::holds_alternative<std::monostate>(raw)
            || std::holds_alternative<Bus::ElementHandle>(raw)
            || std::holds_alternative<QList<Bus::ElementHandle>>(raw))
            return std::nullopt;
        return AXOpaqueValueRef{raw, ownerPid, ownerGeneration};
    }
    return std::nullopt;
}

std::optional<Bus::RawValue> platformObject(const AXAttributeValue& value, qint32 targetPid)
{
    if (const auto* text = std::get_if<QString>(&value))
        return Bus::RawValue(*text);
    if (const auto* flag = std::get_if<bool>(&value))
        return Bus::RawValue(*flag);
    if (const auto* number = std::get_if<qint64>(&value))
        return Bus::RawValue(*number);
    if (const auto* range = std::get_if<AXRange>(&value)) {
        if (!isValidRange(range->location, range->length))
            return std::nullopt;
        return Bus::RawValue(Bus::TextRange{range->location, range->length});
    }
    if (const auto* opaque = std::get_if<AXOpaqueValueRef>(&value)) {
        if (opaque->pid != targetPid)
            return std::nullopt;
        return opaque->value;
    }
    return std::nullopt;
}

std::optional<Bus::RawValue> platformObject(const AXParameterValue& parameter, qint32 targetPid)
{
    if (const auto* range = std::get_if<AXRange>(&parameter)) {
        if (!isValidRange(range->location, range->length))
            return std::nullopt;
        return Bus::RawValue(Bus::TextRange{range->location, range->length});
    }
    if (const auto* number = std::get_if<qint64>(&parameter))
        return Bus::RawValue(*number);
    if (const auto* point = std::get_if<AXPoint>(&parameter)) {
        if (!std::isfinite(point->x) || !std::isfinite(point->y))
            return std::nullopt;
        return Bus::RawValue(Bus::Point{point->x, point->y});
    }
    if (const auto* opaque = std::get_if<AXOpaqueValueRef>(&parameter)) {
        if (opaque->pid != targetPid)
            return std::nullopt;
        return opaque->value;
    }
    if (const auto* list = std::get_if<QList<AXOpaqueValueRef>>(&parameter)) {
        // Two text positions travel as the range between them, in text order.
        if (list->size() != 2)
            return std::nullopt;
        const auto* a = std::get_if<Bus::TextPosition>(&list->at(0).value);
        const auto* b = std::get_if<Bus::TextPosition>(&list->at(1).value);
        if (!a || !b || list->at(0).pid != targetPid || list->at(1).pid != targetPid)
            return std::nullopt;
        if (b->offset < a->offset)
            return Bus::RawValue(Bus::TextPositionRange{*b, *a});
        return Bus::RawValue(Bus::TextPositionRange{*a, *b});
    }
    if (const auto* element = std::get_if<AXElementRef>(&parameter)) {
        if (element->pid != targetPid)
            return std::nullopt;
        return Bus::RawValue(element->element);
    }
    return std::nullopt;
}

std::optional<AXAttributeValue> AXAttributeValues::value(const QString& attribute) const
{
    const auto it = storage.constFind(attribute);
    if (it == storage.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<AXFailure> AXAttributeValues::failure(const QString& attribute) const
{
    const auto it = failures.constFind(attribute);
    if (it == failures.constEnd())
        return std::nullopt;
    return *it;
}

bool AXAttributeValues::hasTransportFailure(const QString& attribute) const
{
    const auto found = failure(attribute);
    return found && found->isTransportFailure();
}

QSet<QString> AXAttributeValues::readAttributes() const
{
    return QSet<QString>(storage.keyBegin(), storage.keyEnd());
}

QSet<QString> AXAttributeValues::failedAttributes() const
{
    return QSet<QString>(failures.keyBegin(), failures.keyEnd());
}

std::optional<AXFailure> AXAttributeValues::transportFailure() const
{
    QStringList names(failures.keyBegin(), failures.keyEnd());
    std::sort(names.begin(), names.end());
    for (const QString& name : names) {
        const AXFailure found = failures.value(name, AXFailure::Kind::noValue);
        if (found.isTransportFailure())
            return found;
    }
    return std::nullopt;
}

} // namespace AccessibilityKit
