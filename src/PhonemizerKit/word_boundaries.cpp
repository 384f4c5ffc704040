#include "PhonemizerKit/phonemizer_internals.h"
#include "PhonemizerKit/phonemizer_kit.h"
#include "Platform/Espeak/espeak_language_switch.h"

#include <QRegularExpression>

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <limits>
#include <memory>

namespace PhonemizerKit {

namespace {

// Compiled once; RegexPattern is safe to share between threads for making matchers.
const icu::RegexPattern& compiled(const char16_t* source)
{
    UErrorCode status = U_ZERO_ERROR;
    auto* pattern = icu::RegexPattern::compile(icu::UnicodeString(source), 0, status);
    Q_ASSERT(U_SUCCESS(status) && pattern);
    return *pattern;
}

const icu::RegexPattern& cutPattern()
{
    static const icu::RegexPattern& pattern = compiled(u"[^\\w\\s'\\-&]");
    return pattern;
}

const icu::RegexPattern& wordPattern()
{
    static const icu::RegexPattern& pattern = compiled(u"[\\w]+(?:[-'\\u2018\\u2019][\\w]+)*");
    return pattern;
}

// Every match of the pattern in the text as (UTF-16 start, end).
template<typename Visit>
void forEachMatch(const icu::RegexPattern& pattern, const QString& text, Visit visit)
{
    const icu::UnicodeString input(false, reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(input, status));
    if (U_FAILURE(status) || !matcher)
        return;
    while (matcher->find(status) && U_SUCCESS(status)) {
        const int32_t start = matcher->start(status);
        const int32_t end = matcher->end(status);
        if (U_FAILURE(status))
            return;
        visit(qsizetype(start), qsizetype(end));
    }
}

bool isDecimalDigit(QChar c)
{
    return !c.isSurrogate() && u_isdigit(UChar32(c.unicode()));
}

bool overlaps(const NormalizerKit::Alignment& a, const Boundary& word)
{
    return a.wordStartIndex <= word[1] && word[0] <= a.wordEndIndex;
}

// The first alignment a word overlaps (alignments ascend and do not overlap each other), or -1.
int firstOverlapping(const QList<NormalizerKit::Alignment>& alignments, const Boundary& word)
{
    const auto at = std::lower_bound(alignments.begin(), alignments.end(), word[0],
                                     [](const NormalizerKit::Alignment& a, int first) {
        return a.wordEndIndex < first;
    });
    if (at == alignments.end() || !overlaps(*at, word))
        return -1;
    return int(at - alignments.begin());
}

// The engine's phonemes need not follow the words in order (a NUL or a byte that is no UTF-8 can
// move a word's phonemes), so the two ends found for a word may come reversed: the range then
// runs from the lower to the higher.
Boundary ordered(int from, int to)
{
    return {std::min(from, to), std::max(from, to)};
}

} // namespace

QString PhonemizerKit::normalizePunctuation(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case 0x0022:
        case 0x00AB:
        case 0x201A:
        case 0x201C:
        case 0x201E:
        case 0x2039:
            out.append(u' ');
            break;
        case 0x0028:
        case 0x0029:
            out.append(u',');
            break;
        case 0x003A:
        case 0x003B:
        case 0x2013:
        case 0x2014:
        case 0x2026:
            out.append(u'.');
            break;
        case 0x00BB:
        case 0x201D:
        case 0x203A:
            break;
        case 0x2018:
        case 0x2019:
            out.append(u'\'');
            break;
        default:
            out.append(c);
        }
    }
    return out;
}

namespace detail {

QString engineSafeText(const QString& text)
{
    // The phonemizer always speaks English; the words themselves come from the caller's text.
    return Platform::espeakSafeText(text, QStringLiteral("en"));
}

QString removeLanguageSwitchMarkers(const QString& phonemes)
{
    static const QRegularExpression marker(QStringLiteral("\\([a-z]{2,4}(-[a-z]+)*\\)"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression spaces(QStringLiteral("  +"));
    if (!phonemes.contains(u'(') && !phonemes.contains(QLatin1String("  ")))
        return phonemes.trimmed();
    QString out = phonemes;
    out.remove(marker);
    out.replace(spaces, QStringLiteral(" "));
    return out.trimmed();
}

QString letterToPhoneme(QChar letter)
{
    static const char* const table[26] = {"ɐ", "b", "k", "d",  "ɛ", "f", "g", "h", "ɪ", "dʒ", "k",  "l", "m",
                                          "n", "ɒ", "p", "kw", "r", "s", "t", "ʊ", "v", "w",  "ks", "j", "z"};
    const char16_t c = letter.unicode();
    if (c < u'a' || c > u'z')
        return {};
    return QString::fromUtf8(table[c - u'a']);
}

Segments splitAtPunctuation(const QString& text)
{
    Segments out;
    qsizetype cursor = 0;
    const qsizetype length = text.size();
    forEachMatch(cutPattern(), text, [&](qsizetype start, qsizetype end) {
        if (end - start == 1 && text[start] == u'.' && start > 0 && start + 1 < length
            && isDecimalDigit(text[start - 1]) && isDecimalDigit(text[start + 1]))
            return; // a decimal point
        out.segments.append(text.mid(cursor, start - cursor));
        out.marks.append(text.mid(start, end - start));
        cursor = end;
    });
    out.segments.append(cursor < length ? text.mid(cursor) : QString());
    return out;
}

Words tokenizeWords(const QString& text)
{
    Words out;
    const std::vector<int> scalars = scalarOffsets(text);
    forEachMatch(wordPattern(), text, [&](qsizetype start, qsizetype end) {
        out.words.append(text.mid(start, end - start));
        out.boundaries.append({scalars[size_t(start)], scalars[size_t(end)] - 1});
    });
    return out;
}

QString joinPhonemeSegments(const QStringList& segmentPhonemes, const QStringList& marks)
{
    QString out;
    for (qsizetype i = 0; i < segmentPhonemes.size(); ++i) {
        if (!segmentPhonemes[i].isEmpty())
            out += segmentPhonemes[i];
        if (i < marks.size()) {
            out += marks[i];
            out += u' ';
        }
    }
    qsizetype begin = 0;
    qsizetype end = out.size();
    while (begin < end && (out[begin] == u' ' || out[begin] == u'\t'))
        ++begin;
    while (end > begin && (out[end - 1] == u' ' || out[end - 1] == u'\t'))
        --end;
    return out.mid(begin, end - begin);
}

Words mergeSourceWords(const QString& text, const QList<NormalizerKit::Alignment>& alignments)
{
    const Words source = tokenizeWords(text);
    Words out;
    std::vector<bool> consumed(size_t(source.words.size()), false);
    for (qsizetype i = 0; i < source.words.size(); ++i) {
        if (consumed[size_t(i)])
            continue;
        const Boundary& word = source.boundaries[i];
        const int first = firstOverlapping(alignments, word);
        if (first < 0) {
            out.words.append(source.words[i]);
            out.boundaries.append(word);
            consumed[size_t(i)] = true;
            continue;
        }
        const NormalizerKit::Alignment& a = alignments[first];
        for (qsizetype j = i; j < source.words.size() && source.boundaries[j][0] <= a.wordEndIndex; ++j) {
            if (overlaps(a, source.boundaries[j]))
                consumed[size_t(j)] = true;
        }
        std::int64_t lo = a.wordStartIndex;
        std::int64_t hi = a.wordEndIndex;
        for (qsizetype k = first + 1; k < alignments.size() && overlaps(alignments[k], word); ++k) {
            lo = std::min(lo, alignments[k].wordStartIndex);
            hi = std::max(hi, alignments[k].wordEndIndex);
        }
        out.words.append(text.mid(qsizetype(lo), qsizetype(hi - lo + 1)));
        out.boundaries.append({int(lo), int(hi)});
    }
    return out;
}

WordBoundaryPhonemizerResult adjustBoundariesForNormalizedText(const WordBoundaryPhonemizerResult& phonemizerResult,
                                                               const NormalizerKit::NormalizerResult& normalizerResult,
                                                               const QString& originalText)
{
    const QList<NormalizerKit::Alignment>& alignments = normalizerResult.alignments;
    const Words merged = mergeSourceWords(originalText, alignments);

    // Each letter of a phonemized word maps proportionally onto the word's phonemes.
    constexpr int none = std::numeric_limits<int>::min();
    std::vector<int> positionMap;
    for (qsizetype k = 0; k < phonemizerResult.words.size() && k < phonemizerResult.phonemeWordBoundaries.size(); ++k) {
        const Boundary& word = phonemizerResult.wordBoundaries[k];
        const Boundary& phon = phonemizerResult.phonemeWordBoundaries[k];
        const int lw = word[1] - word[0] + 1;
        const int lp = phon[1] - phon[0] + 1;
        if (word[0] < 0 || lw <= 0)
            continue;
        if (positionMap.size() < size_t(word[1]) + 1)
            positionMap.resize(size_t(word[1]) + 1, none);
        for (int j = 0; j < lw; ++j)
            positionMap[size_t(word[0] + j)] = phon[0] + int((std::int64_t(j) * lp) / lw);
    }
    const auto mapped = [&](std::int64_t position) {
        return position >= 0 && position < std::int64_t(positionMap.size()) ? positionMap[size_t(position)] : none;
    };

    // Scalars of the normalized text that punctuation normalization drops.
    std::vector<int> removedBefore{0};
    {
        const QString& n = normalizerResult.normalizedText;
        for (qsizetype i = 0; i < n.size(); ++i) {
            const char16_t c = n[i].unicode();
            if (n[i].isHighSurrogate() && i + 1 < n.size() && n[i + 1].isLowSurrogate())
                ++i;
            removedBefore.push_back(removedBefore.back() + (c == 0x00BB || c == 0x201D || c == 0x203A ? 1 : 0));
        }
    }
    const auto carried = [&](std::int64_t x) {
        const std::int64_t clamped = std::clamp<std::int64_t>(x, 0, std::int64_t(removedBefore.size()) - 1);
        return x - removedBefore[size_t(clamped)];
    };

    struct AlignmentData
    {
        QList<Boundary> phonemeRanges;
        int originalWordCount = 0;
    };
    std::vector<AlignmentData> data(size_t(alignments.size()));
    {
        // Words ascend, so each span's words follow the first one starting inside it.
        const QList<Boundary>& spoken = phonemizerResult.wordBoundaries;
        for (qsizetype j = 0; j < alignments.size(); ++j) {
            const NormalizerKit::Alignment& a = alignments[j];
            auto k = std::lower_bound(spoken.begin(), spoken.end(), a.normalizedStartIndex,
                                      [](const Boundary& word, std::int64_t start) { return word[0] < start; });
            for (; k != spoken.end() && (*k)[0] <= a.normalizedEndIndex; ++k) {
                if ((*k)[1] <= a.normalizedEndIndex)
                    data[size_t(j)].phonemeRanges.append(
                        phonemizerResult.phonemeWordBoundaries.value(k - spoken.begin()));
            }
        }
    }
    std::vector<int> firstAlignment(size_t(merged.words.size()));
    for (qsizetype m = 0; m < merged.words.size(); ++m) {
        firstAlignment[size_t(m)] = firstOverlapping(alignments, merged.boundaries[m]);
        if (firstAlignment[size_t(m)] >= 0)
            ++data[size_t(firstAlignment[size_t(m)])].originalWordCount;
    }
    // Growth of the text by the rewrites that end before a position.
    std::vector<std::int64_t> growthBefore{0};
    for (const NormalizerKit::Alignment& a : alignments)
        growthBefore.push_back(growthBefore.back() + (a.normalizedEndIndex - a.normalizedStartIndex + 1)
                               - (a.wordEndIndex - a.wordStartIndex + 1));

    std::vector<int> counters(size_t(alignments.size()), 0);
    QList<Boundary> phonemeBoundaries;
    phonemeBoundaries.reserve(merged.words.size());
    for (qsizetype m = 0; m < merged.words.size(); ++m) {
        const Boundary& word = merged.boundaries[m];
        const int j = firstAlignment[size_t(m)];
        if (j >= 0) {
            const AlignmentData& d = data[size_t(j)];
            const int c = std::max(1, d.originalWordCount);
            const int u = counters[size_t(j)]++;
            const int n = int(d.phonemeRanges.size());
            if (n > 0) {
                // Words sharing one rewritten span share its phonemized words in order; the last
                // takes the rest. With more words than phonemized words a share can be empty: that
                // word gets the range its share would start at.
                const int first = std::min(n - 1, (u * n) / c);
                int last = u == c - 1 ? n - 1 : std::min(n - 1, ((u + 1) * n) / c - 1);
                last = std::max(first, last);
                phonemeBoundaries.append(ordered(d.phonemeRanges[first][0], d.phonemeRanges[last][1]));
                continue;
            }
            const NormalizerKit::Alignment& a = alignments[j];
            const std::int64_t s = carried(a.normalizedStartIndex);
            const std::int64_t e = carried(a.normalizedEndIndex);
            int from = none;
            int to = none;
            for (std::int64_t x = s; x <= e && from == none; ++x)
                from = mapped(x);
            for (std::int64_t x = e; x >= s && to == none; --x)
                to = mapped(x);
            if (from != none && to != none) {
                phonemeBoundaries.append(ordered(from, to));
                continue;
            }
        }
        const auto before = std::lower_bound(alignments.begin(), alignments.end(), word[0],
                                             [](const NormalizerKit::Alignment& a, int first) {
            return a.wordEndIndex < first;
        });
        const std::int64_t shift = growthBefore[size_t(before - alignments.begin())];
        const int from = mapped(carried(word[0] + shift));
        const int to = mapped(carried(word[1] + shift));
        phonemeBoundaries.append(from != none && to != none ? ordered(from, to) : Boundary{0, 0});
    }

    WordBoundaryPhonemizerResult out;
    out.phonemes = phonemizerResult.phonemes;
    out.phonemeWordBoundaries = std::move(phonemeBoundaries);
    out.words = merged.words;
    out.wordBoundaries = merged.boundaries;
    out.originalText = originalText;
    return out;
}

} // namespace detail
} // namespace PhonemizerKit
