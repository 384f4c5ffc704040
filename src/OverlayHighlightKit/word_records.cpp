#include "OverlayHighlightKit/word_records.h"

#include <QDateTime>

namespace OverlayHighlightKit {

using namespace AccessibilityKit;

namespace {

// The rule of a word's frame once its range has been read: a range rectangle wider and taller
// than 4 points, else the offset from its element when it has one.
std::optional<QRectF> frameFromBounds(const WordInfo& word, const std::optional<AXAttributeValue>& bounds,
                                      AXElementReader& reader)
{
    if (bounds) {
        if (const AXRect* rect = std::get_if<AXRect>(&*bounds); rect && rect->size.width > 4 && rect->size.height > 4)
            return QRectF(rect->origin.x, rect->origin.y, rect->size.width, rect->size.height);
    }
    if (word.width > 0) {
        if (const auto frame = elementFrame(reader, word.element))
            return QRectF(frame->x() + word.offsetX, frame->y() + word.offsetY, word.width, word.height);
    }
    return std::nullopt;
}

} // namespace

std::optional<QRectF> WordInfo::accessibilityFrame(AXElementReader& reader) const
{
    if (overrideBounds)
        return overrideBounds;
    const auto bounds = reader.parameterized(element, AXAttribute::boundsForRange, AXRange{rangeLocation, rangeLength},
                                             AXAttributeKind::rect);
    return frameFromBounds(*this, bounds, reader);
}

std::vector<std::optional<QRectF>> WordInfo::accessibilityFrames(const std::vector<WordInfo>& words,
                                                                 AXElementReader& reader)
{
    std::vector<AXElementReader::ParameterizedRead> reads;
    std::vector<std::size_t> readFor;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i].overrideBounds)
            continue;
        reads.emplace_back(words[i].element, AXRange{words[i].rangeLocation, words[i].rangeLength});
        readFor.push_back(i);
    }
    const std::vector<std::optional<AXAttributeValue>> bounds = reader.parameterizedMany(
        reads, AXAttribute::boundsForRange, AXAttributeKind::rect);
    std::vector<std::optional<QRectF>> frames(words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i].overrideBounds)
            frames[i] = words[i].overrideBounds;
    }
    for (std::size_t k = 0; k < readFor.size(); ++k) {
        const std::optional<AXAttributeValue> answer = k < bounds.size() ? bounds[k] : std::nullopt;
        frames[readFor[k]] = frameFromBounds(words[readFor[k]], answer, reader);
    }
    return frames;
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
