#include "PhonemizerKit/phonemizer_internals.h"

#include <QJsonDocument>
#include <QTextBoundaryFinder>
#include <QVariantList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace PhonemizerKit {

namespace {

QVariantList boundaryList(const QList<Boundary>& boundaries)
{
    QVariantList out;
    out.reserve(boundaries.size());
    for (const Boundary& b : boundaries)
        out.append(QVariant(QVariantList{b[0], b[1]}));
    return out;
}

} // namespace

QVariantMap WordBoundaryPhonemizerResult::toDictionary() const
{
    return {
        {QStringLiteral("phonemes"), phonemes},
        {QStringLiteral("phonemeWordBoundaries"), boundaryList(phonemeWordBoundaries)},
        {QStringLiteral("words"), words},
        {QStringLiteral("wordBoundaries"), boundaryList(wordBoundaries)},
        {QStringLiteral("originalText"), originalText},
    };
}

QString WordBoundaryPhonemizerResult::toJSONString() const
{
    // QJsonObject keeps its keys sorted.
    const QByteArray json = QJsonDocument::fromVariant(toDictionary()).toJson(QJsonDocument::Indented);
    if (json.isEmpty())
        return QStringLiteral("{\"error\": \"Failed to serialize to JSON\"}");
    // Lone surrogates cannot be written as UTF-8.
    for (const QString& text : {phonemes, originalText}) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
                ++i;
            else if (c.isSurrogate())
                return QStringLiteral("{}");
        }
    }
    for (const QString& word : words) {
        for (qsizetype i = 0; i < word.size(); ++i) {
            const QChar c = word.at(i);
            if (c.isHighSurrogate() && i + 1 < word.size() && word.at(i + 1).isLowSurrogate())
                ++i;
            else if (c.isSurrogate())
                return QStringLiteral("{}");
        }
    }
    return QString::fromUtf8(json);
}

namespace detail {

int scalarCount(QStringView text)
{
    int count = 0;
    for (qsizetype i = 0; i < text.size(); ++i, ++count) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
    }
    return count;
}

std::vector<int> scalarOffsets(QStringView text)
{
    std::vector<int> offsets(size_t(text.size()) + 1);
    int count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        offsets[size_t(i)] = count;
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            offsets[size_t(i + 1)] = count;
            ++i;
        }
        ++count;
    }
    offsets[size_t(text.size())] = count;
    return offsets;
}

bool containsNonPunctuation(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t scalar = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        switch (QChar::category(scalar)) {
        case QChar::Punctuation_Connector:
        case QChar::Punctuation_Dash:
        case QChar::Punctuation_Open:
        case QChar::Punctuation_Close:
        case QChar::Punctuation_InitialQuote:
        case QChar::Punctuation_FinalQuote:
        case QChar::Punctuation_Other:
            break;
        default:
            return true;
        }
    }
    return false;
}

namespace {

// Pieces of a phoneme string between spaces, with their first scalar position and length.
struct Piece
{
    QStringView text;
    int first = 0;
    int length = 0;
};

std::vector<Piece> pieces(const QString& phonemes)
{
    std::vector<Piece> out;
    int scalar = 0;
    qsizetype i = 0;
    const qsizetype n = phonemes.size();
    while (i < n) {
        if (phonemes[i] == u' ') {
            ++i;
            ++scalar;
            continue;
        }
        const qsizetype start = i;
        const int first = scalar;
        while (i < n && phonemes[i] != u' ') {
            if (phonemes[i].isHighSurrogate() && i + 1 < n && phonemes[i + 1].isLowSurrogate())
                ++i;
            ++i;
            ++scalar;
        }
        out.push_back({QStringView(phonemes).mid(start, i - start), first, scalar - first});
    }
    return out;
}

// Extended grapheme clusters of a text, as views into it.
std::vector<QStringView> characters(const QString& text)
{
    std::vector<QStringView> out;
    out.reserve(size_t(text.size()));
    // Phoneme strings are nearly always one character per code unit; only marks, joiners,
    // surrogates and line ends need the boundary rules.
    const bool simple = std::all_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        if (u < 0x0300)
            return u != u'\r';
        return !c.isSurrogate() && !c.isMark() && u != 0x200D && u != 0x200C && !(u >= 0x1100 && u < 0x1200)
            && !(u >= 0xFE00 && u < 0xFE10);
    });
    if (simple) {
        for (qsizetype i = 0; i < text.size(); ++i)
            out.push_back(QStringView(text).mid(i, 1));
        return out;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype previous = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype at = finder.position();
        if (at > previous)
            out.push_back(QStringView(text).mid(previous, at - previous));
        previous = at;
    }
    return out;
}

bool similar(QStringView p, QStringView q)
{
    if (p == q)
        return true;
    if (q.size() != 1 || p.size() != 1)
        return false;
    const char16_t key = q[0].unicode();
    const char16_t letter = p[0].unicode();
    auto accepts = [&](std::initializer_list<char16_t> list) {
        return std::find(list.begin(), list.end(), letter) != list.end();
    };
    switch (key) {
    case u'j':
        return accepts({u'y'});
    case u'k':
        return accepts({u'c', u'q', u'x'});
    case u'c':
        return accepts({u'k', u's'});
    case u's':
        return accepts({u'c', u'v'});
    case u'y':
        return accepts({u'i'});
    case u'i':
        return accepts({u'y', u'e'});
    case u'e':
        return accepts({u'i', u'a'});
    case u'z':
        return accepts({u's'});
    case u'a':
        return accepts({u'o'});
    case u'd':
        return accepts({u'g'});
    default:
        return false;
    }
}

int characterCount(const QString& text)
{
    return int(characters(text).size());
}

// d(x, y) of the token choice: the distance over the first string's length, at least 4.
float normalizedDistance(const QString& x, const QString& y)
{
    return similarityDistance(x, y) / float(std::max(4, characterCount(x.toLower())));
}

} // namespace

QStringList phonemeTokens(const QString& phonemes)
{
    QStringList tokens;
    for (const Piece& piece : pieces(phonemes)) {
        if (containsNonPunctuation(piece.text))
            tokens.append(piece.text.toString());
    }
    return tokens;
}

Boundary phonemeTokenRange(int index, const QString& phonemes, bool skipPunctuationTokens)
{
    const int end = scalarCount(phonemes) - 1;
    if (index < 0)
        return {end, end};
    int counter = 0;
    for (const Piece& piece : pieces(phonemes)) {
        if (skipPunctuationTokens && !containsNonPunctuation(piece.text))
            continue;
        if (counter == index)
            return {piece.first, piece.first + piece.length - 1};
        ++counter;
    }
    return {end, end};
}

float similarityDistance(const QString& a, const QString& b)
{
    const QString lowerA = a.toLower();
    const QString lowerB = b.toLower();
    if (lowerA == lowerB)
        return 0;
    const std::vector<QStringView> x = characters(lowerA);
    const std::vector<QStringView> y = characters(lowerB);
    if (x.empty())
        return float(y.size());
    if (y.empty())
        return float(x.size());
    // One row over x; y in the outer loop.
    std::vector<float> row(size_t(x.size()) + 1);
    for (size_t i = 0; i < row.size(); ++i)
        row[i] = float(i);
    for (size_t j = 0; j < y.size(); ++j) {
        float diagonal = row[0];
        row[0] = float(j + 1);
        for (size_t i = 0; i < x.size(); ++i) {
            const float replace = diagonal + (similar(x[i], y[j]) ? 0.0f : 1.0f);
            diagonal = row[size_t(i) + 1];
            row[size_t(i) + 1] = std::min({row[size_t(i) + 1] + 1.0f, row[size_t(i)] + 1.0f, replace});
        }
    }
    return row.back();
}

int bestMergeLength(int wordIndex, int tokenIndex, const QStringList& words, const QStringList& wordPhonemes,
                    const QStringList& tokens)
{
    const int wordCount = int(words.size());
    if (tokenIndex >= int(tokens.size()))
        return 1;
    const QString& token = tokens[tokenIndex];
    const int maxLength = std::min(wordCount - wordIndex, 3);
    float bestScore = 0;
    int bestLength = 1;
    QString joined;
    for (int length = 1; length <= maxLength; ++length) {
        joined += wordPhonemes[wordIndex + length - 1];
        joined.remove(QChar(0x02CC));
        float score = 1.0f - similarityDistance(joined, token) / float(std::max(4, characterCount(token.toLower())));
        score = std::max(0.0f, score);
        if (score > bestScore && score > 0.6f) {
            const float single = 1.0f - normalizedDistance(wordPhonemes[wordIndex], token);
            const float bonus = single >= 0 ? single + 0.2f : 0.2f;
            if (bonus < score) {
                bestScore = score;
                bestLength = length;
            }
        }
    }
    return bestLength;
}

QList<Boundary> alignPhonemeTokens(const QStringList& words, const QStringList& wordPhonemes, const QStringList& tokens,
                                   const QString& phonemes)
{
    QList<Boundary> out;
    const int wordCount = int(words.size());
    const int tokenCount = int(tokens.size());
    out.reserve(wordCount);
    // The tokens' ranges, found once rather than by a walk of the whole string per word.
    std::vector<Boundary> tokenRanges;
    for (const Piece& piece : pieces(phonemes)) {
        if (containsNonPunctuation(piece.text))
            tokenRanges.push_back({piece.first, piece.first + piece.length - 1});
    }
    const int end = scalarCount(phonemes) - 1;
    const auto tokenRange = [&](int index) {
        return index >= 0 && size_t(index) < tokenRanges.size() ? tokenRanges[size_t(index)] : Boundary{end, end};
    };
    int h = 0;
    int t = 0;
    while (h < wordCount) {
        if (t >= tokenCount) {
            const int e = tokenRange(tokenCount - 1)[1];
            for (; h < wordCount; ++h)
                out.append({e, e});
            break;
        }
        // With more words left than tokens the last token speaks all of them. Forcing a merge
        // any earlier would join the current word to its neighbour whatever they sound like and
        // shift every later word off its token, though the extra words may merge further on.
        const int forced = t == tokenCount - 1 ? wordCount - h : 1;
        const int k = std::max(bestMergeLength(h, t, words, wordPhonemes, tokens), forced);
        if (k < 2) {
            const int window = std::min(tokenCount - t, 3);
            float bestCost = std::numeric_limits<float>::max();
            int chosen = t;
            for (int w = 0; w < window; ++w) {
                const int c = t + w;
                float cost = normalizedDistance(wordPhonemes[h], tokens[c]);
                if (w > 0) {
                    float sum = 0;
                    int terms = 0;
                    auto context = [&](int word, int token) {
                        if (word >= 0 && word < wordCount && token >= 0 && token < tokenCount) {
                            sum += normalizedDistance(wordPhonemes[word], tokens[token]);
                            ++terms;
                        }
                    };
                    context(h + 1, c + 1);
                    context(h + 2, c + 2);
                    context(h - 1, c - 1);
                    context(h - 2, c - 2);
                    cost += terms > 0 ? sum / float(terms) : 0.0f;
                }
                cost += float(w) * 0.1f;
                if (cost < bestCost) {
                    bestCost = cost;
                    chosen = c;
                }
            }
            out.append(tokenRange(chosen));
            ++h;
            t = chosen + 1;
        } else {
            const Boundary token = tokenRange(t);
            const int s = token[0];
            const int e = token[1];
            const int span = std::max(1, e - s + 1);
            const int m = std::min(wordCount, h + k) - h;
            std::vector<int> lengths(static_cast<size_t>(m));
            int total = 0;
            for (int i = 0; i < m; ++i) {
                lengths[size_t(i)] = scalarCount(wordPhonemes[h + i]);
                total += lengths[size_t(i)];
            }
            int cumulative = 0;
            for (int i = 0; i < m; ++i) {
                const int offset = total < 1 ? (i * span) / m
                                             : int(std::lround(double(cumulative) * double(span) / double(total)));
                out.append({std::min(e, s + offset), e});
                cumulative += lengths[size_t(i)];
            }
            h += m;
            t += 1;
        }
    }
    return out;
}

} // namespace detail
} // namespace PhonemizerKit
