#include "GrammarPolishKit/grammar_polish_copied_markup.h"

#include "GrammarPolishKit/grammar_polish_diff.h"

#include <QList>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <array>

namespace GrammarPolishKit::GrammarPolishCopiedMarkup {

namespace {

constexpr QChar noBreakSpace = u'\u00A0';
constexpr QChar lineBreak = u'\n';

struct Token
{
    enum class Kind { text, tag, comment };
    Kind kind = Kind::text;
    QString raw;
    // A tag's name, lower case, without its slash.
    QString name = {};
    bool closing = false;
};

QList<Token> tokens(const QString& html)
{
    QList<Token> found;
    qsizetype i = 0;
    const qsizetype n = html.size();
    while (i < n) {
        if (html[i] != u'<') {
            const qsizetype next = html.indexOf(u'<', i);
            const qsizetype end = next < 0 ? n : next;
            found.append(Token{Token::Kind::text, html.mid(i, end - i)});
            i = end;
            continue;
        }
        if (QStringView(html).mid(i).startsWith(u"<!--")) {
            const qsizetype close = html.indexOf(QStringLiteral("-->"), i + 4);
            const qsizetype end = close < 0 ? n : close + 3;
            found.append(Token{Token::Kind::comment, html.mid(i, end - i)});
            i = end;
            continue;
        }
        qsizetype end = i + 1;
        QChar quote;
        for (; end < n; ++end) {
            const QChar unit = html[end];
            if (!quote.isNull()) {
                if (unit == quote)
                    quote = QChar();
            } else if (unit == u'"' || unit == u'\'') {
                quote = unit;
            } else if (unit == u'>') {
                break;
            }
        }
        end = std::min(end + 1, n);
        Token tag{Token::Kind::tag, html.mid(i, end - i)};
        qsizetype at = i + 1;
        if (at < n && html[at] == u'/') {
            tag.closing = true;
            ++at;
        }
        qsizetype nameEnd = at;
        while (nameEnd < end && (html[nameEnd].isLetterOrNumber() || html[nameEnd] == u'-'))
            ++nameEnd;
        tag.name = html.mid(at, nameEnd - at).toLower();
        found.append(tag);
        i = end;
    }
    return found;
}

bool isOneOf(const QString& name, const auto& names)
{
    return std::any_of(std::begin(names), std::end(names),
                       [&](const char* known) { return name == QLatin1String(known); });
}

constexpr std::array<const char*, 24> blockTags{
    "p",     "div",   "h1",    "h2", "h3", "h4", "h5",         "h6", "li", "ul", "ol",      "pre",
    "table", "tbody", "thead", "tr", "td", "th", "blockquote", "dl", "dt", "dd", "section", "article"};
// What a copy wraps the fragment in.
constexpr std::array<const char*, 5> documentTags{"html", "head", "body", "meta", "title"};
// The inherited properties Chromium inlines, in its order, before an element's own style.
constexpr std::array<const char*, 19> computedProperties{"color",
                                                         "font-family",
                                                         "font-size",
                                                         "font-style",
                                                         "font-variant-ligatures",
                                                         "font-variant-caps",
                                                         "font-weight",
                                                         "letter-spacing",
                                                         "orphans",
                                                         "text-align",
                                                         "text-indent",
                                                         "text-transform",
                                                         "widows",
                                                         "word-spacing",
                                                         "-webkit-text-stroke-width",
                                                         "white-space",
                                                         "text-decoration-thickness",
                                                         "text-decoration-style",
                                                         "text-decoration-color"};

bool isBlock(const Token& token)
{
    return token.kind == Token::Kind::tag && isOneOf(token.name, blockTags);
}

bool isLineBreak(const Token& token)
{
    return token.kind == Token::Kind::tag && !token.closing && token.name == QLatin1String("br");
}

// Void elements hold nothing: they open no inline element.
bool isVoid(const Token& token)
{
    static constexpr std::array<const char*, 5> voids{"br", "img", "hr", "wbr", "input"};
    return isOneOf(token.name, voids) || token.raw.endsWith(QStringLiteral("/>"));
}

// White space between tags that lays the markup out (it holds a line break or a tab): no text.
bool isLayout(const Token& token)
{
    return token.kind == Token::Kind::text && token.raw.trimmed().isEmpty()
        && (token.raw.contains(lineBreak) || token.raw.contains(u'\t'));
}

QString decoded(const QString& raw)
{
    if (!raw.contains(u'&'))
        return raw;
    QString text;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const qsizetype semicolon = raw[i] == u'&' ? raw.indexOf(u';', i) : -1;
        if (semicolon < 0 || semicolon - i > 10) {
            text += raw[i];
            continue;
        }
        const QString name = raw.mid(i + 1, semicolon - i - 1);
        std::optional<char32_t> unit;
        if (name == QLatin1String("amp"))
            unit = u'&';
        else if (name == QLatin1String("lt"))
            unit = u'<';
        else if (name == QLatin1String("gt"))
            unit = u'>';
        else if (name == QLatin1String("quot"))
            unit = u'"';
        else if (name == QLatin1String("apos"))
            unit = u'\'';
        else if (name == QLatin1String("nbsp"))
            unit = noBreakSpace.unicode();
        else if (name.startsWith(u'#')) {
            bool ok = false;
            const uint code = name.startsWith(QLatin1String("#x"), Qt::CaseInsensitive) ? name.mid(2).toUInt(&ok, 16)
                                                                                        : name.mid(1).toUInt(&ok, 10);
            if (ok && code > 0 && code <= 0x10FFFF)
                unit = char32_t(code);
        }
        if (!unit) {
            text += raw[i];
            continue;
        }
        text += QString::fromUcs4(&*unit, 1);
        i = semicolon;
    }
    return text;
}

QString escaped(QChar unit)
{
    if (unit == u'&')
        return QStringLiteral("&amp;");
    if (unit == u'<')
        return QStringLiteral("&lt;");
    if (unit == u'>')
        return QStringLiteral("&gt;");
    if (unit == noBreakSpace)
        return QStringLiteral("&nbsp;");
    return QString(unit);
}

// An element's style without what Chromium inlined from the computed style before its own: every
// declaration up to the last inherited one it writes, and a bare text's span's display and float.
QString ownStyle(const QString& style, bool span, bool* inlined)
{
    QStringList declarations;
    for (const QString& part : style.split(u';'))
        if (!part.trimmed().isEmpty())
            declarations.append(part.trimmed());
    const auto property = [](const QString& declaration) {
        return declaration.section(u':', 0, 0).trimmed().toLower();
    };
    const auto marker = std::find_if(declarations.begin(), declarations.end(), [&](const QString& declaration) {
        return property(declaration) == QLatin1String("-webkit-text-stroke-width");
    });
    if (marker == declarations.end())
        return style;
    *inlined = true;
    qsizetype last = marker - declarations.begin();
    for (qsizetype i = last + 1; i < declarations.size() && isOneOf(property(declarations[i]), computedProperties);
         ++i) {
        last = i;
        if (property(declarations[i]) == QLatin1String("text-decoration-color"))
            break;
    }
    declarations.remove(0, last + 1);
    if (span)
        declarations.removeIf([&](const QString& declaration) {
            const QString name = property(declaration);
            const QString value = declaration.section(u':', 1).trimmed();
            return (name == QLatin1String("display") && value == QLatin1String("inline !important"))
                || (name == QLatin1String("float") && value == QLatin1String("none"));
        });
    if (declarations.isEmpty())
        return QString();
    return declarations.join(QStringLiteral("; ")) + QLatin1Char(';');
}

// A tag with its style cleaned; `empty` where it is a span left with no attribute.
QString cleanedTag(const Token& tag, bool* empty)
{
    static const QRegularExpression styleAttribute(QStringLiteral(R"(\sstyle\s*=\s*"([^"]*)\")"),
                                                   QRegularExpression::CaseInsensitiveOption);
    QString raw = tag.raw;
    bool inlined = false;
    const QRegularExpressionMatch match = styleAttribute.match(raw);
    if (match.hasMatch()) {
        const bool span = tag.name == QLatin1String("span");
        const QString own = ownStyle(match.captured(1), span, &inlined);
        if (inlined)
            raw.replace(match.capturedStart(), match.capturedLength(),
                        own.isEmpty() ? QString() : QStringLiteral(" style=\"") + own + QLatin1Char('"'));
    }
    *empty = inlined && tag.name == QLatin1String("span") && raw.simplified() == QLatin1String("<span>");
    return raw;
}

// The fragment's text run by run: where each text token's units lie in the text.
struct Layout
{
    QString text;
    // Per token: where its text starts in `text`, -1 for one that holds none.
    QList<qsizetype> starts;
    // Per token: its decoded units.
    QList<QString> units;
    // Per token: it lies inside an inline element.
    QList<bool> inInline;
    // Where a line break stands between two blocks or at a `<br>`.
    QList<qsizetype> breaks;
};

Layout layout(const QList<Token>& found)
{
    Layout laid;
    bool pendingBreak = false;
    int inlineDepth = 0;
    for (const Token& token : found) {
        laid.starts.append(-1);
        laid.units.append(QString());
        laid.inInline.append(inlineDepth > 0);
        if (isLineBreak(token)) {
            laid.breaks.append(laid.text.size());
            laid.text += lineBreak;
            pendingBreak = false;
        } else if (isBlock(token)) {
            pendingBreak = !laid.text.isEmpty() && !laid.text.endsWith(lineBreak);
            inlineDepth = 0;
        } else if (token.kind == Token::Kind::tag && !isVoid(token)) {
            inlineDepth = std::max(0, inlineDepth + (token.closing ? -1 : 1));
        } else if (token.kind == Token::Kind::text && !isLayout(token)) {
            if (pendingBreak) {
                laid.breaks.append(laid.text.size());
                laid.text += lineBreak;
                pendingBreak = false;
            }
            laid.starts.last() = laid.text.size();
            laid.units.last() = decoded(token.raw);
            laid.text += laid.units.last();
        }
    }
    return laid;
}

QString comparable(QString text)
{
    return text.replace(noBreakSpace, u' ');
}

using Kept = GrammarPolishDiff::KeptStretch;

// Where `boundary` of the source lies in the rewrite: a kept stretch places it; one inside a
// change goes after that change, which stays in the run where it starts.
qsizetype placed(const QList<Kept>& kept, qsizetype boundary, qsizetype sourceSize, qsizetype rewriteSize)
{
    if (boundary <= 0)
        return 0;
    if (boundary >= sourceSize)
        return rewriteSize;
    for (const Kept& stretch : kept)
        if (stretch.source <= boundary && boundary <= stretch.source + stretch.length)
            return stretch.rewrite + (boundary - stretch.source);
    for (const Kept& stretch : kept)
        if (stretch.source > boundary)
            return stretch.rewrite;
    return rewriteSize;
}

} // namespace

QString fragment(const QString& copied)
{
    QString cleaned;
    QList<bool> spansDropped;
    bool inHead = false;
    for (const Token& token : tokens(copied)) {
        if (token.kind == Token::Kind::comment)
            continue;
        if (token.kind == Token::Kind::tag && token.name == QLatin1String("head")) {
            inHead = !token.closing;
            continue;
        }
        if (inHead || (token.kind == Token::Kind::tag && isOneOf(token.name, documentTags)))
            continue;
        if (token.kind != Token::Kind::tag) {
            cleaned += token.raw;
            continue;
        }
        if (token.name == QLatin1String("span") && token.closing) {
            const bool dropped = !spansDropped.isEmpty() && spansDropped.takeLast();
            if (!dropped)
                cleaned += token.raw;
            continue;
        }
        bool empty = false;
        const QString tag = cleanedTag(token, &empty);
        if (token.name == QLatin1String("span") && !isVoid(token))
            spansDropped.append(empty);
        if (!empty)
            cleaned += tag;
    }
    return cleaned.trimmed();
}

QString withoutFirstBlock(const QString& fragment)
{
    const QList<Token> found = tokens(fragment);
    if (found.isEmpty() || !isBlock(found.first()) || found.first().closing)
        return fragment;
    const QString name = found.first().name;
    int depth = 0;
    QString unwrapped;
    bool closed = false;
    for (qsizetype i = 1; i < found.size(); ++i) {
        const Token& token = found[i];
        if (!closed && token.kind == Token::Kind::tag && token.name == name) {
            if (!token.closing) {
                ++depth;
            } else if (depth == 0) {
                closed = true;
                continue;
            } else {
                --depth;
            }
        }
        unwrapped += token.raw;
    }
    return unwrapped;
}

bool blocksCarryOwnAttributes(const QString& fragment)
{
    static const QRegularExpression attribute(
        QStringLiteral(R"re(\s([^\s"'=/>]+)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+)))?)re"));
    const auto carries = [](const Token& tag) {
        const QString raw = tag.raw.mid(1 + tag.name.size());
        for (QRegularExpressionMatchIterator it = attribute.globalMatch(raw); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            if (match.captured(1).compare(QLatin1String("class"), Qt::CaseInsensitive) == 0)
                continue;
            // One written empty sets nothing; one written bare (`hidden`) is set.
            const QString value = match.captured(2) + match.captured(3) + match.captured(4);
            if (!match.captured(0).contains(u'=') || !value.trimmed().isEmpty())
                return true;
        }
        return false;
    };
    const QList<Token> found = tokens(fragment);
    return std::any_of(found.begin(), found.end(),
                       [&](const Token& token) { return isBlock(token) && !token.closing && carries(token); });
}

QString text(const QString& fragment)
{
    return comparable(layout(tokens(fragment)).text);
}

Rewrite rewritten(const QString& fragment, const QString& source, const QString& rewrite)
{
    const QList<Token> found = tokens(fragment);
    const Layout laid = layout(found);
    const QString copiedText = comparable(laid.text);
    if (copiedText != comparable(source))
        return {std::nullopt, QStringLiteral("the copy does not read as the selection")};

    const QList<Kept> kept = GrammarPolishDiff::keptStretches(copiedText, rewrite).value_or(QList<Kept>{});
    // Every line break of the copy kept as it is, and none written.
    QList<qsizetype> keptFrom(rewrite.size(), -1);
    for (const Kept& stretch : kept)
        for (qsizetype i = 0; i < stretch.length; ++i)
            keptFrom[stretch.rewrite + i] = stretch.source + i;
    for (qsizetype i = 0; i < rewrite.size(); ++i)
        if (rewrite[i] == lineBreak && keptFrom[i] < 0)
            return {std::nullopt, QStringLiteral("the rewrite writes a line break")};
    for (const qsizetype at : laid.breaks)
        if (!std::any_of(keptFrom.begin(), keptFrom.end(), [at](qsizetype from) { return from == at; }))
            return {std::nullopt, QStringLiteral("a change runs over a line break")};

    QString html;
    for (qsizetype i = 0; i < found.size(); ++i) {
        if (laid.starts[i] < 0) {
            html += found[i].raw;
            continue;
        }
        const qsizetype start = laid.starts[i];
        const qsizetype end = start + laid.units[i].size();
        const qsizetype from = placed(kept, start, copiedText.size(), rewrite.size());
        const qsizetype to = placed(kept, end, copiedText.size(), rewrite.size());
        if (to <= from && laid.inInline[i])
            return {std::nullopt, QStringLiteral("an element would be left without words")};
        for (qsizetype at = from; at < to; ++at)
            html += escaped(keptFrom[at] >= 0 ? laid.text[keptFrom[at]] : rewrite[at]);
    }
    return {html};
}

namespace {

// The tokens that are elements or text, by index: comments and white space that lays the markup
// out are none.
QList<qsizetype> contentTokens(const QList<Token>& found)
{
    QList<qsizetype> indices;
    for (qsizetype i = 0; i < found.size(); ++i)
        if (found[i].kind != Token::Kind::comment && !isLayout(found[i]))
            indices.append(i);
    return indices;
}

// Where a run's bound `was` may lie after the change: inside words the change keeps, where those
// words went; at the start or the end of a change that replaces words, there (the change stays in
// the run where it starts); inside a change, or where it only adds words, anywhere in its new
// words. Without the kept stretches (a text past the diff's reach), anywhere in the change at `at`
// from `from` units to `to`.
bool boundKept(qsizetype was, qsizetype now, const std::optional<QList<Kept>>& kept, qsizetype sourceSize,
               qsizetype rewriteSize, qsizetype at, qsizetype from, qsizetype to)
{
    if (!kept) {
        if (was < at || (was == at && from > 0))
            return now == was;
        if (was > at + from || (was == at + from && from > 0))
            return now == was + to - from;
        return at <= now && now <= at + to;
    }
    qsizetype sourceFrom = 0;
    qsizetype rewriteFrom = 0;
    for (qsizetype k = 0; k <= kept->size(); ++k) {
        const qsizetype sourceTo = k < kept->size() ? (*kept)[k].source : sourceSize;
        const qsizetype rewriteTo = k < kept->size() ? (*kept)[k].rewrite : rewriteSize;
        // The change before stretch k, from `sourceFrom` to `sourceTo`.
        if (sourceFrom <= was && was <= sourceTo) {
            if (sourceFrom == sourceTo || (sourceFrom < was && was < sourceTo))
                return rewriteFrom <= now && now <= rewriteTo;
            return now == (was == sourceFrom ? rewriteFrom : rewriteTo);
        }
        if (k == kept->size())
            break;
        const Kept& stretch = (*kept)[k];
        if (was < stretch.source + stretch.length)
            return now == stretch.rewrite + (was - stretch.source);
        sourceFrom = stretch.source + stretch.length;
        rewriteFrom = stretch.rewrite + stretch.length;
    }
    return false;
}

} // namespace

std::optional<QString> unmeantChange(const QString& before, const QString& after, const QString& source,
                                     const QString& rewrite)
{
    const QList<Token> was = tokens(fragment(before));
    const QList<Token> now = tokens(fragment(after));
    const QList<qsizetype> wasAt = contentTokens(was);
    const QList<qsizetype> nowAt = contentTokens(now);
    if (wasAt.size() != nowAt.size())
        return QStringLiteral("markup nodes=") + QString::number(wasAt.size()) + QStringLiteral("->")
            + QString::number(nowAt.size());
    for (qsizetype k = 0; k < wasAt.size(); ++k) {
        const Token& a = was[wasAt[k]];
        const Token& b = now[nowAt[k]];
        if (a.kind != b.kind || (a.kind == Token::Kind::tag && a.raw != b.raw))
            return QStringLiteral("markup element=") + QString::number(k);
    }

    // The change as the texts' own: from their first differing unit to their last.
    const QString from = comparable(source);
    const QString to = comparable(rewrite);
    qsizetype head = 0;
    while (head < from.size() && head < to.size() && from[head] == to[head])
        ++head;
    qsizetype tail = 0;
    while (tail < from.size() - head && tail < to.size() - head
           && from[from.size() - 1 - tail] == to[to.size() - 1 - tail])
        ++tail;
    const QStringView old = QStringView(from).mid(head, from.size() - head - tail);
    const QStringView changed = QStringView(to).mid(head, to.size() - head - tail);

    const Layout wasLaid = layout(was);
    const Layout nowLaid = layout(now);
    const QString wasText = comparable(wasLaid.text);
    const QString nowText = comparable(nowLaid.text);
    if (nowText.size() - wasText.size() != changed.size() - old.size())
        return QStringLiteral("markup text");
    qsizetype common = 0;
    while (common < wasText.size() && common < nowText.size() && wasText[common] == nowText[common])
        ++common;
    const std::optional<QList<Kept>> kept = GrammarPolishDiff::keptStretches(wasText, nowText);
    const auto placedAt = [&](qsizetype at) {
        if (QStringView(wasText).mid(at, old.size()) != old || QStringView(nowText).mid(at, changed.size()) != changed
            || QStringView(wasText).mid(at + old.size()) != QStringView(nowText).mid(at + changed.size()))
            return false;
        for (qsizetype k = 0; k < wasAt.size(); ++k) {
            const qsizetype start = wasLaid.starts[wasAt[k]];
            const qsizetype end = start + wasLaid.units[wasAt[k]].size();
            const qsizetype nowStart = nowLaid.starts[nowAt[k]];
            const qsizetype nowEnd = nowStart + nowLaid.units[nowAt[k]].size();
            if ((start < 0) != (nowStart < 0))
                return false;
            const auto keptAt = [&](qsizetype bound, qsizetype nowBound) {
                return boundKept(bound, nowBound, kept, wasText.size(), nowText.size(), at, old.size(), changed.size());
            };
            if (start >= 0 && (!keptAt(start, nowStart) || !keptAt(end, nowEnd)))
                return false;
        }
        return true;
    };
    // A change that only adds or only takes out words may lie anywhere its neighbours repeat it.
    const qsizetype last = std::min(common, wasText.size() - old.size());
    for (qsizetype at = last; at >= 0 && at >= common - old.size() - changed.size(); --at)
        if (placedAt(at))
            return std::nullopt;
    return QStringLiteral("markup text");
}

} // namespace GrammarPolishKit::GrammarPolishCopiedMarkup
