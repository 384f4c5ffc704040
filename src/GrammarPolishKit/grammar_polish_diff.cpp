#include "grammar_polish_diff.h"

#include "grammar_polish_clusters.h"

#include <QChar>
#include <QHash>
#include <QTextBoundaryFinder>

#include <cstdint>
#include <utility>
#include <vector>

namespace GrammarPolishKit {

bool GrammarPolishDiffSegment::operator==(const GrammarPolishDiffSegment& other) const
{
    return kind == other.kind && Clusters::canonicalKey(text) == Clusters::canonicalKey(other.text);
}

namespace GrammarPolishDiff {
namespace {

enum class TokenKind { whitespace, word, punctuation };

// A token as a span of its text: built by extending the last span, never by copying characters.
struct Token
{
    TokenKind kind;
    qsizetype start;
    qsizetype end;
};

bool isWordJoiner(char32_t scalar)
{
    return scalar == U'\'' || scalar == U'\u2019' || scalar == U'_' || scalar == U'-';
}

TokenKind classify(QStringView character)
{
    if (character.size() == 1 && isWordJoiner(character[0].unicode()))
        return TokenKind::word;
    bool allSpace = true;
    bool allAlphanumeric = true;
    for (qsizetype i = 0; i < character.size(); ++i) {
        char32_t scalar = character[i].unicode();
        if (QChar::isHighSurrogate(scalar) && i + 1 < character.size() && character[i + 1].isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(character[i], character[i + 1]);
            ++i;
        }
        allSpace = allSpace && QChar::isSpace(scalar);
        allAlphanumeric = allAlphanumeric && (QChar::isLetterOrNumber(scalar) || QChar::isMark(scalar));
    }
    if (allSpace)
        return TokenKind::whitespace;
    return allAlphanumeric ? TokenKind::word : TokenKind::punctuation;
}

// Stops once the list holds more than `limit` tokens: beyond it the caller only needs to know.
std::vector<Token> tokenize(const QString& text, qsizetype limit)
{
    std::vector<Token> tokens;
    if (text.isEmpty())
        return tokens;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        const TokenKind kind = classify(QStringView(text).sliced(start, end - start));
        if (!tokens.empty() && tokens.back().kind == kind) {
            tokens.back().end = end;
        } else {
            if (qsizetype(tokens.size()) == limit) {
                tokens.push_back({kind, start, end});
                return tokens;
            }
            tokens.push_back({kind, start, end});
        }
        start = end;
    }
    return tokens;
}

// Equal tokens get equal ids, so the table compares integers.
class TokenIds
{
public:
    int id(TokenKind kind, QStringView text)
    {
        const auto key = std::make_pair(int(kind), Clusters::canonicalKey(text));
        const auto found = ids_.constFind(key);
        if (found != ids_.cend())
            return *found;
        const int next = int(ids_.size());
        ids_.insert(key, next);
        return next;
    }

private:
    QHash<std::pair<int, QString>, int> ids_;
};

struct Span
{
    GrammarPolishDiffSegmentKind kind;
    qsizetype start;
    qsizetype end;
};

QList<GrammarPolishDiffSegment> unmarked(const QString& text)
{
    return {GrammarPolishDiffSegment{GrammarPolishDiffSegmentKind::unchanged, text}};
}

} // namespace

QList<GrammarPolishDiffSegment> segments(const QString& source, const QString& suggestion)
{
    if (Clusters::canonicalKey(source) == Clusters::canonicalKey(suggestion))
        return unmarked(source);
    if (source.isEmpty() || suggestion.isEmpty())
        return unmarked(suggestion);

    const std::vector<Token> from = tokenize(source, maxTokenPairs);
    const qsizetype n = qsizetype(from.size());
    const std::vector<Token> to = tokenize(suggestion, maxTokenPairs / n);
    const qsizetype m = qsizetype(to.size());
    qint64 pairs = 0;
    if (__builtin_mul_overflow(qint64(n), qint64(m), &pairs) || pairs > maxTokenPairs)
        return unmarked(suggestion);

    TokenIds ids;
    std::vector<int> a(n);
    std::vector<int> b(m);
    for (qsizetype i = 0; i < n; ++i)
        a[i] = ids.id(from[i].kind, QStringView(source).sliced(from[i].start, from[i].end - from[i].start));
    for (qsizetype j = 0; j < m; ++j)
        b[j] = ids.id(to[j].kind, QStringView(suggestion).sliced(to[j].start, to[j].end - to[j].start));

    // Lengths never exceed min(n, m) <= 1,000,000: 32 bits a cell.
    const qsizetype width = m + 1;
    std::vector<std::int32_t> table(std::size_t((n + 1) * width), 0);
    for (qsizetype i = 1; i <= n; ++i) {
        std::int32_t* row = table.data() + i * width;
        const std::int32_t* above = row - width;
        const int token = a[i - 1];
        for (qsizetype j = 1; j <= m; ++j)
            row[j] = token == b[j - 1] ? above[j - 1] + 1 : std::max(above[j], row[j - 1]);
    }
    const auto cell = [&](qsizetype i, qsizetype j) { return table[std::size_t(i * width + j)]; };

    // Walking backwards, a token's span extends the previous one of its kind: neighbours of one
    // kind are contiguous in their text.
    std::vector<Span> reversed;
    const auto emit = [&](GrammarPolishDiffSegmentKind kind, const Token& token) {
        if (!reversed.empty() && reversed.back().kind == kind)
            reversed.back().start = token.start;
        else
            reversed.push_back({kind, token.start, token.end});
    };
    qsizetype i = n;
    qsizetype j = m;
    while (i > 0 || j > 0) {
        if (i > 0 && j > 0 && a[i - 1] == b[j - 1]) {
            emit(GrammarPolishDiffSegmentKind::unchanged, from[i - 1]);
            --i;
            --j;
        } else if (j > 0 && (i == 0 || cell(i, j - 1) >= cell(i - 1, j))) {
            emit(GrammarPolishDiffSegmentKind::inserted, to[j - 1]);
            --j;
        } else {
            emit(GrammarPolishDiffSegmentKind::deleted, from[i - 1]);
            --i;
        }
    }

    QList<GrammarPolishDiffSegment> result;
    result.reserve(qsizetype(reversed.size()));
    for (auto span = reversed.rbegin(); span != reversed.rend(); ++span) {
        const QString& text = span->kind == GrammarPolishDiffSegmentKind::inserted ? suggestion : source;
        result.append({span->kind, text.sliced(span->start, span->end - span->start)});
    }
    return result;
}

std::optional<QList<KeptStretch>> keptStretches(const QString& source, const QString& rewrite)
{
    QList<KeptStretch> kept;
    qsizetype inSource = 0;
    qsizetype inRewrite = 0;
    for (const GrammarPolishDiffSegment& segment : segments(source, rewrite)) {
        const qsizetype length = segment.text.size();
        if (segment.kind == GrammarPolishDiffSegmentKind::unchanged) {
            if (QStringView(source).mid(inSource, length) == QStringView(rewrite).mid(inRewrite, length))
                kept.append(KeptStretch{inSource, inRewrite, length});
            inSource += length;
            inRewrite += length;
        } else if (segment.kind == GrammarPolishDiffSegmentKind::deleted) {
            inSource += length;
        } else {
            inRewrite += length;
        }
    }
    if (inSource != source.size() || inRewrite != rewrite.size())
        return std::nullopt;
    return kept;
}

} // namespace GrammarPolishDiff
} // namespace GrammarPolishKit
