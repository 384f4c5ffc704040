#include "Dictation/EditCapture/Baseline/arm_baseline_match.h"

#include "Dictation/EditCapture/Baseline/canonical_text.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace vorela {

namespace {

constexpr qsizetype maxLength = 1'000'000;
constexpr std::size_t maxCandidates = 16;
constexpr int anchoredLimit = 17;
constexpr int unanchoredLimit = 2;

using Range = CharacterRange;

struct Candidate
{
    Range range;
    bool normalized = false;
};

// Every scalar swapped here and its replacement are one UTF-16 unit, so offsets survive.
QString fold(const QString& text)
{
    QString folded = text;
    for (QChar& unit : folded) {
        switch (unit.unicode()) {
        case 0x2018:
        case 0x2019:
        case 0x201A:
        case 0x2032:
            unit = QChar(u'\'');
            break;
        case 0x201C:
        case 0x201D:
        case 0x201E:
        case 0x2033:
            unit = QChar(u'"');
            break;
        case 0x2013:
        case 0x2014:
        case 0x2212:
            unit = QChar(u'-');
            break;
        default:
            break;
        }
    }
    return folded;
}

bool isWhitespaceCharacter(const QString& text, qsizetype at)
{
    const char32_t scalar = text.at(at).isHighSurrogate() && at + 1 < text.size()
        ? QChar::surrogateToUcs4(text.at(at), text.at(at + 1))
        : text.at(at).unicode();
    return QChar::isSpace(scalar);
}

struct WhitespaceSplit
{
    QString leading;
    QString core;
    QString trailing;
};

std::optional<WhitespaceSplit> splitWhitespaceEdges(const QString& text)
{
    const std::vector<qsizetype> bounds = characterBoundaries(text);
    std::optional<std::size_t> first;
    std::size_t last = 0;
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        if (!isWhitespaceCharacter(text, bounds[i])) {
            if (!first)
                first = i;
            last = i;
        }
    }
    if (!first)
        return std::nullopt;
    const qsizetype coreStart = bounds[*first];
    const qsizetype coreEnd = bounds[last + 1];
    return WhitespaceSplit{text.left(coreStart), slice(text, coreStart, coreEnd), text.mid(coreEnd)};
}

int lineBreakCount(const QString& text)
{
    int count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        switch (text.at(i).unicode()) {
        case u'\r':
            if (i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            ++count;
            break;
        case u'\n':
        case 0x0B:
        case 0x0C:
        case 0x85:
        case 0x2028:
        case 0x2029:
            ++count;
            break;
        default:
            break;
        }
    }
    return count;
}

std::optional<int> whitespaceRunCost(const QString& a, const QString& b, bool allowBreakChange)
{
    if (canonicallyEqual(a, b))
        return 0;
    const int na = lineBreakCount(a);
    const int nb = lineBreakCount(b);
    if (na >= 2 || nb >= 2 || (na != nb && !allowBreakChange))
        return std::nullopt;
    if (!a.isEmpty() && !b.isEmpty())
        return na == nb ? 1 : 2;
    return na == 0 && nb == 0 ? 1 : 2;
}

// How far x is from d when the two may differ only in punctuation and edge white space.
std::optional<int> whitespaceTolerantCost(const QString& x, const QString& d)
{
    const QString fd = fold(d);
    const QString fx = fold(x);
    if (canonicallyEqual(fd, fx))
        return 0;
    const auto sd = splitWhitespaceEdges(fd);
    const auto sx = splitWhitespaceEdges(fx);
    if (!sd || !sx || !canonicallyEqual(sd->core, sx->core))
        return std::nullopt;
    const auto lead = whitespaceRunCost(sd->leading, sx->leading, false);
    const auto trail = whitespaceRunCost(sd->trailing, sx->trailing, true);
    if (!lead || !trail)
        return std::nullopt;
    return *lead + *trail;
}

// Folding keeps offsets, so a range of fold(x) is kept when its ends are characters of x.
std::optional<Range> mapBack(Range hit, const std::vector<qsizetype>& bounds)
{
    if (!isBoundary(bounds, hit.lower) || !isBoundary(bounds, hit.upper))
        return std::nullopt;
    return hit;
}

bool hasBounds(const std::vector<Candidate>& candidates, Range range)
{
    return std::any_of(candidates.begin(), candidates.end(),
                       [&](const Candidate& candidate) { return candidate.range == range; });
}

bool isCaretInsertion(const EditCaptureInsertionAnchor& anchor)
{
    return anchor.selectionUTF16Length == 0 && !anchor.selectionValueUTF16Location;
}

std::vector<Candidate> ownedCandidates(const QString& d, const QString& x)
{
    const QString fx = fold(x);
    const QString fd = fold(d);
    const auto split = splitWhitespaceEdges(fd);
    if (!split)
        return {};
    std::vector<Candidate> list;
    const CanonicalText text(x);
    const CanonicalText foldedText(fx);
    auto offer = [&](Range range, bool flag) {
        if (list.size() <= maxCandidates && whitespaceTolerantCost(slice(x, range.lower, range.upper), d)
            && !hasBounds(list, range))
            list.push_back({range, flag});
    };
    if (!d.isEmpty()) {
        for (Range hit : text.occurrences(d, anchoredLimit))
            offer(hit, false);
    }
    if (!fd.isEmpty()) {
        for (Range hit : foldedText.occurrences(fd, anchoredLimit)) {
            if (const auto range = mapBack(hit, text.bounds()))
                offer(*range, !canonicallyEqual(slice(x, range->lower, range->upper), d));
        }
    }
    if (split->core != fd) {
        for (Range hit : foldedText.occurrences(split->core, anchoredLimit)) {
            if (const auto range = mapBack(hit, text.bounds()))
                offer(*range, true);
        }
    }
    if (list.size() > maxCandidates)
        return {};
    return list;
}

std::optional<qsizetype> convertOffset(const std::vector<qsizetype>& bounds, qsizetype size, std::ptrdiff_t offset)
{
    if (offset < 0 || offset > size || !isBoundary(bounds, qsizetype(offset)))
        return std::nullopt;
    return qsizetype(offset);
}

std::optional<ArmBaselineMatch> currentCaretMatch(const QString& d, const QString& t,
                                                  const EditCaptureInsertionAnchor& anchor,
                                                  std::optional<std::ptrdiff_t> caret)
{
    if (!anchor.allowsDeferredWholeFieldInsertion || !isCaretInsertion(anchor) || !caret)
        return std::nullopt;
    const auto k = convertOffset(characterBoundaries(t), t.size(), *caret);
    if (!k)
        return std::nullopt;
    const std::vector<Candidate> owned = ownedCandidates(d, t);
    if (owned.size() != 1)
        return std::nullopt;
    const auto [range, flag] = owned.front();
    if (*k < range.upper || !ownedCandidates(d, anchor.preInsertionValue).empty())
        return std::nullopt;
    const QString rendered = slice(t, range.lower, *k);
    if (!whitespaceTolerantCost(rendered, d))
        return std::nullopt;
    return ArmBaselineMatch{rendered, t.left(range.lower), t.mid(*k), flag || !canonicallyEqual(rendered, d)};
}

bool isPlausibleInsertionLength(const QString& d, const QString& t, const EditCaptureInsertionAnchor& anchor)
{
    const std::ptrdiff_t p = anchor.preInsertionValue.size();
    const std::ptrdiff_t s = anchor.selectionUTF16Length;
    if (s < 0 || p < s)
        return false;
    const std::ptrdiff_t kept = p - s;
    const std::ptrdiff_t expected = d.size() + kept; // both capped at a million: no overflow
    const std::ptrdiff_t n = t.size();
    if (n == expected)
        return true;
    if (s == 0 && anchor.allowsDeferredWholeFieldInsertion) {
        if (expected > 0 && n == expected - 1)
            return true;
        if (whitespaceTolerantCost(t, d))
            return true;
    }
    if (n == expected + 1 && t.endsWith(u'\n') && isCaretInsertion(anchor)
        && (anchor.preInsertionValue.isEmpty() || anchor.allowsDeferredWholeFieldInsertion))
        return true;
    if (n < kept)
        return false;
    const auto split = splitWhitespaceEdges(fold(d));
    return split && n - kept >= split->core.size();
}

std::vector<Range> anchoredRanges(const QString& t, const QString& ft, const std::vector<qsizetype>& bounds,
                                  const EditCaptureInsertionAnchor& anchor, int limit)
{
    const qsizetype p = anchor.preInsertionValue.size();
    const std::ptrdiff_t s = anchor.selectionUTF16Length;
    const qsizetype n = t.size();
    std::vector<Range> ranges;
    if (s < 0 || p < s || p - s >= n)
        return ranges;
    const qsizetype inserted = n - (p - s);
    auto add = [&](qsizetype from) {
        if (from + inserted <= n && isBoundary(bounds, from) && isBoundary(bounds, from + inserted))
            ranges.push_back({from, from + inserted});
    };
    if (s == 0) {
        const QString fp = fold(anchor.preInsertionValue);
        qsizetype prefix = 0;
        while (prefix < fp.size() && prefix < ft.size() && ft.at(prefix) == fp.at(prefix))
            ++prefix;
        qsizetype suffix = 0;
        while (suffix < fp.size() && suffix < ft.size()
               && ft.at(ft.size() - 1 - suffix) == fp.at(fp.size() - 1 - suffix))
            ++suffix;
        const qsizetype lo = std::max<qsizetype>(0, fp.size() - suffix);
        const qsizetype hi = std::min(prefix, fp.size());
        for (qsizetype k = lo; k <= hi && int(ranges.size()) < limit; ++k)
            add(k);
    } else if (anchor.selectionValueUTF16Location && *anchor.selectionValueUTF16Location >= 0
               && *anchor.selectionValueUTF16Location <= n) {
        add(qsizetype(*anchor.selectionValueUTF16Location));
    }
    return ranges;
}

bool reconstructsWithLineBreak(Range r, const QString& t, const EditCaptureInsertionAnchor& anchor)
{
    return anchor.allowsDeferredWholeFieldInsertion && isCaretInsertion(anchor)
        && canonicallyEqual(fold(t.left(r.lower) + u'\n' + t.mid(r.upper)), fold(anchor.preInsertionValue));
}

std::optional<Range> trailingNewlineExtension(Range r, const QString& t, const EditCaptureInsertionAnchor& anchor)
{
    if (!isCaretInsertion(anchor) || r.lower != 0
        || !(anchor.preInsertionValue.isEmpty() || anchor.allowsDeferredWholeFieldInsertion))
        return std::nullopt;
    if (t.mid(r.upper) != QStringLiteral("\n"))
        return std::nullopt;
    return Range{r.lower, t.size()};
}

bool isConsistentWithAnchor(Range r, const QString& t, const EditCaptureInsertionAnchor& anchor)
{
    const QString& p = anchor.preInsertionValue;
    if (anchor.allowsDeferredWholeFieldInsertion && isCaretInsertion(anchor) && r.lower == 0
        && !whitespaceTolerantCost(p, t)) {
        if (r.upper == t.size() || t.mid(r.upper) == QStringLiteral("\n"))
            return true;
    }
    if (anchor.selectionUTF16Length > 0) {
        const auto location = anchor.selectionValueUTF16Location;
        if (!location || *location < 0)
            return false;
        const std::vector<qsizetype> bounds = characterBoundaries(p);
        const std::ptrdiff_t end = *location + anchor.selectionUTF16Length;
        if (end > p.size() || !isBoundary(bounds, qsizetype(*location)) || !isBoundary(bounds, qsizetype(end))
            || r.lower != *location)
            return false;
        const QString rebuilt = p.left(qsizetype(*location)) + slice(t, r.lower, r.upper) + p.mid(qsizetype(end));
        return canonicallyEqual(fold(rebuilt), fold(t));
    }
    if (anchor.selectionUTF16Length < 0)
        return false;
    return canonicallyEqual(fold(t.left(r.lower) + t.mid(r.upper)), fold(p)) || reconstructsWithLineBreak(r, t, anchor)
        || trailingNewlineExtension(r, t, anchor).has_value();
}

ArmBaselineMatch build(const QString& t, Range r, bool flag)
{
    return {slice(t, r.lower, r.upper), t.left(r.lower), t.mid(r.upper), flag};
}

} // namespace

std::optional<ArmBaselineMatch> ArmBaselineMatch::locate(const QString& d, const QString& t,
                                                         const std::optional<EditCaptureInsertionAnchor>& anchor,
                                                         std::optional<std::ptrdiff_t> caret)
{
    if (t.size() > maxLength || d.size() > maxLength)
        return std::nullopt;
    if (anchor) {
        if (anchor->preInsertionValue.size() > maxLength)
            return std::nullopt;
        if (auto match = currentCaretMatch(d, t, *anchor, caret))
            return match;
        if (!isPlausibleInsertionLength(d, t, *anchor))
            return std::nullopt;
    }
    const int limit = anchor ? anchoredLimit : unanchoredLimit;
    const QString ft = fold(t);
    const CanonicalText text(t);
    std::vector<Candidate> candidates;
    for (Range hit : text.occurrences(d, limit))
        candidates.push_back({hit, false});
    if (anchor && candidates.size() > maxCandidates)
        return std::nullopt;
    for (Range hit : CanonicalText(ft).occurrences(fold(d), limit)) {
        const auto range = mapBack(hit, text.bounds());
        if (range && !hasBounds(candidates, *range)) {
            candidates.push_back({*range, true});
            if (anchor && candidates.size() > maxCandidates)
                return std::nullopt;
        }
    }
    if (!anchor) {
        if (candidates.size() != 1)
            return std::nullopt;
        return build(t, candidates.front().range, candidates.front().normalized);
    }

    std::vector<Range> anchored = anchoredRanges(t, ft, text.bounds(), *anchor, limit);
    if (int(anchored.size()) == limit) {
        if (candidates.empty())
            return std::nullopt;
    } else {
        if (anchor->allowsDeferredWholeFieldInsertion && !t.isEmpty())
            anchored.push_back({0, t.size()});
        const bool newlineEndsFirst = isCaretInsertion(*anchor)
            && (anchor->preInsertionValue.isEmpty() || anchor->allowsDeferredWholeFieldInsertion);
        for (Range a : anchored) {
            if (!whitespaceTolerantCost(slice(t, a.lower, a.upper), d) || hasBounds(candidates, a))
                continue;
            const bool extendsCandidate = newlineEndsFirst
                && std::any_of(candidates.begin(), candidates.end(),
                               [&](const Candidate& c) {
                return c.range.lower == 0 && t.mid(c.range.upper) == QStringLiteral("\n") && a == Range{0, t.size()};
                                          });
            if (extendsCandidate)
                continue;
            candidates.push_back({a, true});
            if (candidates.size() > maxCandidates)
                return std::nullopt;
        }
    }

    std::optional<Candidate> best;
    int bestScore = std::numeric_limits<int>::max();
    bool tie = false;
    for (const Candidate& candidate : candidates) {
        if (!isConsistentWithAnchor(candidate.range, t, *anchor))
            continue;
        const auto score = whitespaceTolerantCost(slice(t, candidate.range.lower, candidate.range.upper), d);
        if (!score)
            continue;
        if (*score < bestScore) {
            best = candidate;
            bestScore = *score;
            tie = false;
        } else if (*score == bestScore) {
            tie = true;
        }
    }
    if (!best || tie)
        return std::nullopt;
    const Range chosen = trailingNewlineExtension(best->range, t, *anchor).value_or(best->range);
    return build(t, chosen, best->normalized);
}

} // namespace vorela
