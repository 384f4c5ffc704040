#include "OverlayHighlightKit/pdf_bounds_resolver.h"

#include "OverlayHighlightKit/ax_element_helpers.h"
#include "OverlayHighlightKit/word_matching_primitives.h"

#include <QFileInfo>

#include <cmath>

namespace OverlayHighlightKit::PDFKitBoundsResolver {

namespace {

bool isSurrogate(QChar c)
{
    return c.unicode() >= 0xD800 && c.unicode() <= 0xDFFF;
}

bool isAlphanumericUnit(QChar c)
{
    return isAlphanumeric(c.unicode());
}

QStringList selectionTokens(const QString& text)
{
    QStringList tokens;
    QString current;
    for (const QChar c : text) {
        if (isWhitespaceOrNewline(c.unicode())) {
            if (!current.isEmpty())
                tokens.append(current);
            current.clear();
        } else {
            current.append(c);
        }
        if (tokens.size() == 10)
            return tokens;
    }
    if (!current.isEmpty() && tokens.size() < 10)
        tokens.append(current);
    return tokens;
}

} // namespace

std::optional<qsizetype> tokenRunLocation(const QStringList& tokens, const QString& text)
{
    if (tokens.isEmpty())
        return std::nullopt;
    qsizetype from = 0;
    while (from < text.size()) {
        const qsizetype first = text.indexOf(tokens.front(), from);
        if (first < 0)
            return std::nullopt;
        qsizetype cursor = first + tokens.front().size();
        bool matched = true;
        for (qsizetype t = 1; t < tokens.size(); ++t) {
            while (cursor < text.size() && !isSurrogate(text[cursor]) && isWhitespaceOrNewline(text[cursor].unicode()))
                ++cursor;
            const QString& token = tokens[t];
            const qsizetype length = WordMatching::characterCount(token);
            if (cursor + length > text.size()) {
                matched = false;
                break;
            }
            const QStringView window = QStringView(text).mid(cursor, std::min(text.size() - cursor, length + 2));
            if (window.indexOf(token) != 0) {
                matched = false;
                break;
            }
            cursor += token.size();
        }
        if (matched)
            return first;
        from = first + 1;
    }
    return std::nullopt;
}

std::optional<PageLocation> locateSelection(Platform::Pdf::PdfTextDocument& document, const QString& selectionText,
                                            const std::vector<PositionedWord>& words)
{
    const QStringList tokens = selectionTokens(selectionText);
    if (tokens.isEmpty())
        return std::nullopt;
    for (int page = 0; page < document.pageCount(); ++page) {
        const QString text = document.pageText(page);
        if (text.isEmpty())
            continue;
        if (const auto offset = tokenRunLocation(tokens, text))
            return PageLocation{page, *offset};
    }
    QString probe;
    for (const PositionedWord& word : words) {
        if (WordMatching::characterCount(word.text) > 4) {
            probe = word.text;
            break;
        }
    }
    if (probe.isEmpty() && !words.empty())
        probe = words.front().text;
    if (probe.isEmpty())
        return std::nullopt;
    for (int page = 0; page < document.pageCount(); ++page) {
        const qsizetype found = document.pageText(page).indexOf(probe);
        if (found >= 0)
            return PageLocation{page, std::max<qsizetype>(0, found - 20)};
    }
    return std::nullopt;
}

std::optional<QHash<qsizetype, QRectF>> resolveScreenBounds(const QString& path, const QString& selectionText,
                                                            const std::vector<PositionedWord>& words,
                                                            qsizetype anchorPosition, const QRectF& anchorRect,
                                                            const DocumentOpener& open)
{
    if (words.empty() || QFileInfo(path).suffix().toLower() != QLatin1String("pdf"))
        return std::nullopt;
    const auto document = open ? open(path) : Platform::Pdf::openPdfTextDocument(path);
    if (!document)
        return std::nullopt;
    const auto location = locateSelection(*document, selectionText, words);
    if (!location)
        return std::nullopt;
    const QString pageText = document->pageText(location->page);
    QHash<qsizetype, QRectF> pageRects;
    qsizetype cursor = location->start;
    for (const PositionedWord& word : words) {
        if (cursor >= pageText.size())
            break;
        const qsizetype found = pageText.indexOf(word.text, cursor);
        if (found < 0 || word.text.isEmpty())
            continue;
        cursor = found + word.text.size();
        qsizetype begin = found;
        qsizetype end = found + word.text.size();
        qsizetype coreBegin = begin;
        while (coreBegin < end && !isSurrogate(pageText[coreBegin]) && !isAlphanumericUnit(pageText[coreBegin]))
            ++coreBegin;
        qsizetype coreEnd = end;
        while (coreEnd > coreBegin && !isSurrogate(pageText[coreEnd - 1]) && !isAlphanumericUnit(pageText[coreEnd - 1]))
            --coreEnd;
        if (coreBegin < coreEnd) {
            begin = coreBegin;
            end = coreEnd;
        }
        if (const auto rect = document->rangeBounds(location->page, begin, end - begin);
            rect && rect->width() > 0 && rect->height() > 0)
            pageRects.insert(word.position, *rect);
    }
    const auto anchor = pageRects.constFind(anchorPosition);
    if (anchor == pageRects.constEnd())
        return std::nullopt;
    const QRectF pA = *anchor;
    const double sx = anchorRect.width() / pA.width();
    const double sy = anchorRect.height() / pA.height();
    if (!std::isfinite(sx) || !std::isfinite(sy) || sx <= 0 || sy <= 0)
        return std::nullopt;
    const double ox = anchorRect.x() - pA.x() * sx;
    const double oy = anchorRect.y() - pA.y() * sy;
    QHash<qsizetype, QRectF> screen;
    for (auto it = pageRects.constBegin(); it != pageRects.constEnd(); ++it) {
        const QRectF& r = it.value();
        screen.insert(it.key(), QRectF(ox + r.x() * sx, oy + r.y() * sy, r.width() * sx, r.height() * sy));
    }
    return screen;
}

} // namespace OverlayHighlightKit::PDFKitBoundsResolver
