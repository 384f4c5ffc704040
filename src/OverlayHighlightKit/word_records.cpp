#include "OverlayHighlightKit/word_records.h"

#include <QDateTime>

namespace OverlayHighlightKit {

using namespace AccessibilityKit;

std::optional<QRectF> WordInfo::accessibilityFrame(AXElementReader& reader) const
{
    if (overrideBounds)
        return overrideBounds;
    const auto bounds = reader.parameterized(element, AXAttribute::boundsForRange, AXRange{rangeLocation, rangeLength},
                                             AXAttributeKind::rect);
    if (bounds) {
        if (const AXRect* rect = std::get_if<AXRect>(&*bounds); rect && rect->size.width > 4 && rect->size.height > 4)
            return QRectF(rect->origin.x, rect->origin.y, rect->size.width, rect->size.height);
    }
    if (width > 0) {
        if (const auto frame = elementFrame(reader, element))
            return QRectF(frame->x() + offsetX, frame->y() + offsetY, width, height);
    }
    return std::nullopt;
}

double absoluteTimeNow()
{
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - fdn::kReferenceDateOffset;
}

QRectF OCRWord::fromNormalizedBox(const QRectF& box, const QRectF& capture)
{
    return {box.x() * capture.width() + capture.x(), (1 - box.y() - box.height()) * capture.height() + capture.y(),
            box.width() * capture.width(), box.height() * capture.height()};
}

std::optional<std::pair<qint64, qint64>> selectedTextRange(AXElementReader& reader, const AXElementRef& element)
{
    const auto value = reader.attribute(element, AXAttribute::selectedTextRange, AXAttributeKind::range);
    if (!value)
        return std::nullopt;
    if (const AXRange* range = std::get_if<AXRange>(&*value))
        return std::pair{range->location, range->length};
    return std::nullopt;
}

bool containsAlphanumeric(QStringView text)
{
    for (const char32_t scalar : text.toUcs4()) {
        if (isAlphanumeric(scalar))
            return true;
    }
    return false;
}

} // namespace OverlayHighlightKit
