#include "OverlayHighlightKit/selection_tokenizer.h"

#include "OverlayHighlightKit/word_tokens.h"

#include <algorithm>

namespace OverlayHighlightKit {

namespace {

bool isSpaceScalar(char32_t scalar)
{
    return isWhitespaceOrNewline(scalar);
}

QStringList splitAtWhitespace(const QString& text, bool alsoSlash)
{
    QStringList pieces;
    QString current;
    for (const QChar c : text) {
        const bool separator = isSpaceScalar(c.unicode()) || (alsoSlash && c == u'/');
        if (separator) {
            if (!current.isEmpty())
                pieces.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    if (!current.isEmpty())
        pieces.append(current);
    return pieces;
}

QString trimmedWhitespace(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpaceScalar(text[begin].unicode()))
        ++begin;
    while (end > begin && isSpaceScalar(text[end - 1].unicode()))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

SelectionTokens tokenizeSelectionText(const QString& selection)
{
    QString text = selection;
    text.replace(QStringLiteral("@"), QStringLiteral(" @"));
    const auto clusters = graphemeClusters(text);
    QString spaced;
    spaced.reserve(std::max<qsizetype>(64, static_cast<qsizetype>(clusters.size())));
    for (size_t i = 0; i < clusters.size(); ++i) {
        const QStringView character = QStringView(text).mid(clusters[i].first, clusters[i].second);
        spaced.append(character);
        if (character == QStringView(u"\uFFFC")) {
            spaced.append(u' ');
            continue;
        }
        const bool spacingMark = character == u"!" || character == u"?" || character == u":" || character == u";";
        if (!spacingMark || i + 1 >= clusters.size())
            continue;
        const QStringView next = QStringView(text).mid(clusters[i + 1].first, clusters[i + 1].second);
        if (!containsCharacterOutside(next, isWhitespaceOrNewline))
            continue;
        if (next == u"@" || !containsCharacterOutside(next, isAlphanumeric))
            spaced.append(u' ');
    }
    SelectionTokens tokens;
    for (const QString& raw : splitAtWhitespace(spaced, false)) {
        const QString piece = trimmedWhitespace(raw);
        if (piece.isEmpty())
            continue;
        const QString normalized = normalizeWordToken(piece);
        const QString word = normalized.toLower();
        if (!word.isEmpty()) {
            tokens.selectionWords.push_back(word);
            tokens.selectionOriginalCase.push_back(normalized);
        } else if (!containsAlphanumeric(piece)) {
            tokens.selectionWords.push_back(piece.toLower());
            tokens.selectionOriginalCase.push_back(piece);
        }
    }
    return tokens;
}

std::pair<qsizetype, qsizetype> punctuationTrimCounts(const QString& token)
{
    const QList<uint> scalars = token.toUcs4();
    qsizetype lead = 0;
    while (lead < scalars.size() && isWordTrimCharacter(scalars[lead]))
        ++lead;
    qsizetype trail = 0;
    while (trail < scalars.size() && isWordTrimCharacter(scalars[scalars.size() - 1 - trail]))
        ++trail;
    if (lead + trail >= token.size())
        return {0, 0};
    return {lead, trail};
}

std::vector<WordInfo> wordsInValueRange(qint64 location, qint64 length, const AXElementRef& element,
                                        const QString& value)
{
    std::vector<WordInfo> words;
    if (location < 0 || length <= 0 || location + length > value.size())
        return words;
    const QString range = value.mid(location, length);
    qsizetype searchStart = 0;
    for (const QString& raw : splitAtWhitespace(range, true)) {
        const QString token = trimmedWhitespace(raw);
        if (token.isEmpty())
            continue;
        const QString normalized = normalizeWordToken(token).toLower();
        bool symbol = false;
        QString text = normalized;
        if (normalized.isEmpty()) {
            if (containsAlphanumeric(token))
                continue;
            symbol = true;
            text = token.toLower();
        }
        const qsizetype found = range.indexOf(token, searchStart);
        if (found < 0)
            continue;
        const qsizetype n = token.size();
        qsizetype start = found;
        qsizetype wordLength = n;
        if (!symbol) {
            const auto [lead, trail] = punctuationTrimCounts(token);
            start = found + lead;
            wordLength = std::max<qsizetype>(1, n - lead - trail);
        }
        words.push_back(WordInfo{text, element, location + start, wordLength, 0, 0, 0, 0, token, std::nullopt});
        searchStart = found + n;
    }
    return words;
}

} // namespace OverlayHighlightKit
