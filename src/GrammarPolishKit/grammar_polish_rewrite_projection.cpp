#include "grammar_polish_rewrite_projection.h"

#include "grammar_polish_attachment.h"
#include "grammar_polish_leaf_mapping.h"
#include "grammar_polish_whitespace.h"

#include <QChar>

namespace GrammarPolishKit {
namespace {

// A scalar of the raw text with its raw bounds; a lone surrogate is a scalar of its own.
struct RawScalar
{
    char32_t value = 0;
    qsizetype start = 0;
    qsizetype end = 0;
};

QList<RawScalar> rawScalars(const QString& text)
{
    QList<RawScalar> scalars;
    scalars.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const QChar unit = text[i];
        if (unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            scalars.append({QChar::surrogateToUcs4(unit, text[i + 1]), i, i + 2});
            i += 2;
        } else {
            scalars.append({unit.unicode(), i, i + 1});
            ++i;
        }
    }
    return scalars;
}

bool isSoftLineBreak(char32_t scalar)
{
    return scalar == 0x0B || scalar == 0x0C || scalar == 0x85 || scalar == 0x2028 || scalar == 0x2029;
}

GrammarPolishRewriteProjection identity(const QString& raw)
{
    GrammarPolishRewriteProjection projection{raw, raw.size(), {}};
    projection.rawOffsetByProjectedBoundary.reserve(raw.size() + 1);
    for (qsizetype k = 0; k <= raw.size(); ++k)
        projection.rawOffsetByProjectedBoundary.append(k);
    return projection;
}

GrammarPolishRewriteProjection cleaned(const QString& raw)
{
    GrammarPolishRewriteProjection projection{{}, raw.size(), {0}};
    QString& out = projection.text;
    QList<qsizetype>& offsets = projection.rawOffsetByProjectedBoundary;
    out.reserve(raw.size());
    offsets.reserve(raw.size() + 1);
    const QList<RawScalar> scalars = rawScalars(raw);
    for (qsizetype k = 0; k < scalars.size(); ++k) {
        const RawScalar& scalar = scalars[k];
        if (isSoftLineBreak(scalar.value)) {
            const bool first = k == 0;
            const bool last = k + 1 == scalars.size();
            const bool beforeBreak = !last && scalars[k + 1].value <= 0xFFFF
                && GrammarPolishWhitespace::isLineBreak(char16_t(scalars[k + 1].value));
            const bool afterNewline = !out.isEmpty() && (out.back() == u'\n' || out.back() == u'\r');
            if (first || last || beforeBreak || afterNewline)
                continue;
            offsets.back() = scalar.start;
            out.append(u'\n');
            offsets.append(scalar.start + 1);
            continue;
        }
        if (GrammarPolishAttachment::isInvisible(scalar.value))
            continue;
        offsets.back() = scalar.start;
        out.append(QStringView(raw).sliced(scalar.start, scalar.end - scalar.start));
        for (qsizetype unit = scalar.start + 1; unit <= scalar.end; ++unit)
            offsets.append(unit);
    }
    return projection;
}

} // namespace

std::optional<GrammarPolishRewriteProjection> GrammarPolishRewriteProjection::droppingPrefix(
    const QString& text, qsizetype rawUTF16Length, const QList<qsizetype>& offsets, qsizetype prefixLength)
{
    if (prefixLength <= 0 || prefixLength >= text.size() || offsets.size() != text.size() + 1)
        return std::nullopt;
    return GrammarPolishRewriteProjection{text.sliced(prefixLength), rawUTF16Length, offsets.sliced(prefixLength)};
}

std::optional<qsizetype> GrammarPolishRewriteProjection::rawReplacementLength(
    const QString& replacement, const GrammarPolishRewriteProjection& projection)
{
    const qsizetype projected = projection.text.size();
    const std::optional<qsizetype> rawEnd = rawOffset(projection.rawOffsetByProjectedBoundary, projected);
    if (!rawEnd)
        return std::nullopt;
    qsizetype length = 0;
    if (__builtin_add_overflow(replacement.size(), *rawEnd - projected, &length) || length < 0)
        return std::nullopt;
    return length;
}

std::optional<qsizetype> GrammarPolishRewriteProjection::rawOffset(const QList<qsizetype>& offsets, qsizetype index)
{
    if (index < 0 || index >= offsets.size())
        return std::nullopt;
    return offsets[index];
}

GrammarPolishRewriteProjection GrammarPolishAttachment::rewriteProjection(
    const QString& raw, AccessibilityKit::AXAppFamily family, const QList<GrammarPolishUTF16Range>& runRanges)
{
    if (family != AccessibilityKit::AXAppFamily::electron)
        return identity(raw);
    GrammarPolishRewriteProjection projection = cleaned(raw);
    if (projection.text != raw || runRanges.isEmpty())
        return projection;
    const std::optional<qsizetype> marker = GrammarPolishLeafMapping::orderedMarkerLengthAcrossRuns(raw, runRanges);
    if (!marker)
        return projection;
    if (auto dropped = GrammarPolishRewriteProjection::droppingPrefix(projection.text, projection.rawUTF16Length,
                                                                      projection.rawOffsetByProjectedBoundary, *marker))
        return *std::move(dropped);
    return projection;
}

} // namespace GrammarPolishKit
