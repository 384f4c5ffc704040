#include "grammar_polish_ambient_rail.h"

#include "grammar_polish_clusters.h"
#include "grammar_polish_leaf_mapping.h"
#include "grammar_polish_whitespace.h"

#include <QChar>

#include <algorithm>
#include <cmath>
#include <variant>

namespace GrammarPolishKit::GrammarPolishAmbientRail {
namespace {

// Calls `f` with every scalar until it answers true; a lone surrogate is a scalar of its own.
template<typename F>
bool anyScalar(QStringView text, F f)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t scalar = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (f(scalar))
            return true;
    }
    return false;
}

qsizetype scalarCount(QStringView text)
{
    qsizetype count = 0;
    anyScalar(text, [&](char32_t) {
        ++count;
        return false;
    });
    return count;
}

bool isUnspaced(char32_t s)
{
    return (s >= 0x0E00 && s <= 0x0EFF) || (s >= 0x1000 && s <= 0x109F) || (s >= 0x1780 && s <= 0x17FF)
        || (s >= 0x3000 && s <= 0x30FF) || (s >= 0x3400 && s <= 0x4DBF) || (s >= 0x4E00 && s <= 0x9FFF)
        || (s >= 0xF900 && s <= 0xFAFF) || (s >= 0xFF00 && s <= 0xFF60) || (s >= 0x20000 && s <= 0x2FA1F);
}

bool hasLineBreak(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar unit) { return GrammarPolishWhitespace::isLineBreak(unit); });
}

bool isBlank(QStringView text)
{
    return GrammarPolishWhitespace::trimmed(text).isEmpty();
}

bool isUsableFrame(const std::optional<QRectF>& frame)
{
    if (!frame)
        return false;
    const QRectF r = frame->normalized();
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height())
        && r.width() > 0 && r.height() > 0;
}

// Half-open on the maximum edges, so neighbouring zones never both hold a point.
bool containsPoint(const QRectF& rect, const QPointF& point)
{
    return rect.width() >= 0 && rect.height() >= 0 && point.x() >= rect.left() && point.x() < rect.right()
        && point.y() >= rect.top() && point.y() < rect.bottom();
}

} // namespace

bool isEligibleParagraph(const QString& text)
{
    const QList<qsizetype> bounds = Clusters::boundaries(text);
    qsizetype words = 0;
    qsizetype wordScalars = 0;
    bool inWord = false;
    for (qsizetype k = 1; k < bounds.size(); ++k) {
        const QStringView character = QStringView(text).sliced(bounds[k - 1], bounds[k] - bounds[k - 1]);
        const bool space = std::all_of(character.begin(), character.end(),
                                       [](QChar unit) { return GrammarPolishWhitespace::isWhitespace(unit); });
        if (space) {
            inWord = false;
            continue;
        }
        if (!inWord && ++words >= minimumWordCount)
            return true;
        inWord = true;
        wordScalars += scalarCount(character);
    }
    return wordScalars >= minimumUnspacedScalarCount && containsUnspacedScript(text);
}

bool containsUnspacedScript(QStringView text)
{
    return anyScalar(text, isUnspaced);
}

std::optional<GrammarPolishUTF16Range> paragraphRange(const QString& text, qsizetype position)
{
    const qsizetype length = text.size();
    if (length == 0 || position < 0 || position > length)
        return std::nullopt;
    qsizetype i = std::min(length - 1, position);
    if (i > 0 && GrammarPolishWhitespace::isLineBreak(text[i]))
        --i;
    qsizetype start = i;
    while (start > 0 && !GrammarPolishWhitespace::isLineBreak(text[start - 1]))
        --start;
    qsizetype end = i;
    while (end < length && !GrammarPolishWhitespace::isLineBreak(text[end]))
        ++end;
    if (end <= start || isBlank(QStringView(text).sliced(start, end - start)))
        return std::nullopt;
    return GrammarPolishUTF16Range{start, end - start};
}

QList<GrammarPolishUTF16Range> paragraphRanges(const QString& text)
{
    QList<GrammarPolishUTF16Range> ranges;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !GrammarPolishWhitespace::isLineBreak(text[i]))
            continue;
        if (!isBlank(QStringView(text).sliced(start, i - start)))
            ranges.append({start, i - start});
        start = i + 1;
    }
    return ranges;
}

QRectF hoverZone(const QRectF& anchor, const QRectF& field, double leftReach, double verticalSlop)
{
    const QRectF a = anchor.normalized();
    const QRectF f = field.normalized();
    const double reach = std::max(leftReach, 0.0);
    const double slop = std::max(verticalSlop, 0.0);
    return {f.left() - reach, a.top() - slop, f.width() + reach, a.height() + 2 * slop};
}

bool hoverZoneContains(const QPointF& point, const QRectF& anchor, const QRectF& field, double leftReach,
                       double verticalSlop)
{
    return containsPoint(hoverZone(anchor, field, leftReach, verticalSlop), point);
}

bool expandedRectContains(const QPointF& point, const QRectF& rect, double horizontal, double vertical)
{
    return containsPoint(rect.normalized().adjusted(-horizontal, -vertical, horizontal, vertical), point);
}

double proximity(double distance)
{
    if (!std::isfinite(distance))
        return 0;
    const double t = std::clamp(
        (zeroStrengthDistance - std::abs(distance)) / (zeroStrengthDistance - fullStrengthDistance), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

qsizetype clampedMaximum(qsizetype a, std::optional<qsizetype> b)
{
    if (a < 0)
        return 0;
    if (!b || *b < 0)
        return a;
    return std::max(a, *b);
}

std::optional<GrammarPolishUTF16Range> ambientRange(GrammarPolishUTF16Range hoveredRange, const QString& text,
                                                    const QStringList& leaves, qsizetype hoveredLeafIndex,
                                                    bool refusesMultiLeafNarrowing,
                                                    const std::optional<QList<std::optional<QRectF>>>& leafFrames,
                                                    bool trimTrailing)
{
    if (hasLineBreak(text))
        return hoveredRange;
    const GrammarPolishUTF16Range whole{0, text.size()};
    if (hoveredRange != whole)
        return hoveredRange;
    if (leaves.size() <= 1)
        return whole;
    if (refusesMultiLeafNarrowing)
        return std::nullopt;
    if (leafFrames) {
        if (auto row = singleRowRange(text, leaves, hoveredLeafIndex, *leafFrames))
            return row;
    }
    return leafRange(text, leaves, hoveredLeafIndex, trimTrailing);
}

std::optional<GrammarPolishUTF16Range> singleRowRange(const QString& text, const QStringList& leaves,
                                                      qsizetype hoveredLeafIndex,
                                                      const QList<std::optional<QRectF>>& leafFrames)
{
    if (leaves.size() <= 1 || leafFrames.size() != leaves.size() || hoveredLeafIndex < 0
        || hoveredLeafIndex >= leaves.size() || hasLineBreak(text)
        || Clusters::canonicalKey(leaves.join(QString())) != Clusters::canonicalKey(text))
        return std::nullopt;
    if (!std::all_of(leafFrames.begin(), leafFrames.end(), isUsableFrame))
        return std::nullopt;
    QList<QRectF> frames;
    frames.reserve(leafFrames.size());
    for (const std::optional<QRectF>& frame : leafFrames)
        frames.append(frame->normalized());

    double top = frames.front().top();
    double bottom = frames.front().bottom();
    double smallestHeight = frames.front().height();
    for (const QRectF& frame : frames) {
        top = std::max(top, frame.top());
        bottom = std::min(bottom, frame.bottom());
        smallestHeight = std::min(smallestHeight, frame.height());
    }
    if (!(bottom > top))
        return std::nullopt;
    const double tolerance = std::max(smallestHeight / 4, 4.0);
    for (qsizetype k = 1; k < frames.size(); ++k) {
        const QRectF& current = frames[k - 1];
        const QRectF& next = frames[k];
        if (next.left() < current.left() || !(next.right() > current.right())
            || next.left() - current.right() > tolerance)
            return std::nullopt;
    }
    return GrammarPolishUTF16Range{0, text.size()};
}

std::optional<GrammarPolishUTF16Range> leafRange(const QString& text, const QStringList& leaves,
                                                 qsizetype hoveredLeafIndex, bool trimTrailing)
{
    if (hasLineBreak(text) || hoveredLeafIndex < 0 || hoveredLeafIndex >= leaves.size())
        return std::nullopt;
    QStringList placed = leaves;
    if (trimTrailing) {
        for (QString& leaf : placed)
            leaf = GrammarPolishLeafMapping::trimmingTrailingHorizontalWhitespace(leaf);
    }
    const auto ranges = GrammarPolishLeafMapping::orderedRunRanges(text, placed);
    if (!ranges)
        return std::nullopt;
    const GrammarPolishLeafMapping::OrderedRunMappings mappings = GrammarPolishLeafMapping::orderedRunMappings(
        leaves, *ranges, text, trimTrailing, false);
    const auto* list = std::get_if<QList<std::optional<GrammarPolishLeafMapping::OrderedRunMapping>>>(&mappings);
    if (!list || hoveredLeafIndex >= list->size() || !(*list)[hoveredLeafIndex])
        return std::nullopt;
    return (*list)[hoveredLeafIndex]->valueRange;
}

} // namespace GrammarPolishKit::GrammarPolishAmbientRail
