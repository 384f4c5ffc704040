#include "ReadAloud/text_cleanup.h"

#include <QRegularExpression>

namespace vorela::readaloud {

namespace {

const QRegularExpression& tagPattern()
{
    static const QRegularExpression pattern(QStringLiteral("<(.*?)>"));
    return pattern;
}

const QRegularExpression& citationPattern()
{
    static const QRegularExpression pattern(QStringLiteral("(\\[\\d+\\])"));
    return pattern;
}

const QRegularExpression& objectReplacementPattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\x{FFFC}+"));
    return pattern;
}

const QRegularExpression& spaceAroundLineFeedPattern()
{
    static const QRegularExpression pattern(QStringLiteral("[ \\t]*\\n[ \\t]*"));
    return pattern;
}

const QRegularExpression& manyLineFeedsPattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\n{3,}"));
    return pattern;
}

const QRegularExpression& spaceRunPattern()
{
    static const QRegularExpression pattern(QStringLiteral("[ \\t]+"));
    return pattern;
}

// Top-level domains a bare domain name is recognised by.
const QString& knownTopLevelDomains()
{
    static const QString domains = QStringLiteral(
        "com|org|net|edu|gov|mil|int|info|biz|io|dev|app|ai|co|me|tv|us|uk|de|fr|es|it|nl|be|ch|at|se|no|dk|fi|pl|"
        "cz|ru|ua|jp|cn|kr|in|au|nz|ca|br|mx|ar|eu|ly|gl|to|sh|xyz|online|site|tech|blog|news|page|cloud");
    return domains;
}

const QRegularExpression& linkPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("\\b[a-z][a-z0-9+.-]*://[^\\s/?#]+"
                       "|\\bwww\\.[a-z0-9-]+(?:\\.[a-z0-9-]+)+"
                       "|\\b[a-z0-9._%+-]+@[a-z0-9-]+(?:\\.[a-z0-9-]+)*\\.[a-z]{2,}\\b"
                       "|\\b(?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\\.)+(?:")
            + knownTopLevelDomains() + QStringLiteral(")\\b(?![.@-]?\\w)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

} // namespace

QString unifyLineEnds(QString text)
{
    // Most selections have none: a search leaves the text shared, a replace copies it.
    if (!text.contains(QLatin1Char('\r')))
        return text;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QString withPairedSurrogates(QString text)
{
    const qsizetype size = text.size();
    // Writing detaches (a copy of a long selection): only from the first surrogate on.
    const QChar* read = text.constData();
    qsizetype first = 0;
    while (first < size && !read[first].isSurrogate())
        ++first;
    if (first == size)
        return text;
    QChar* data = text.data();
    for (qsizetype i = first; i < size; ++i) {
        if (data[i].isHighSurrogate() && i + 1 < size && data[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (data[i].isSurrogate())
            data[i] = QChar::ReplacementCharacter;
    }
    return text;
}

QString cleanUpAccessibilityText(const QString& raw)
{
    QString text = unifyLineEnds(withPairedSurrogates(raw));
    text.replace(tagPattern(), QStringLiteral(" "));
    text.replace(citationPattern(), QStringLiteral(" "));
    text.replace(QLatin1String("&#39;"), QLatin1String("'"));
    text.replace(objectReplacementPattern(), QStringLiteral("\n"));
    text = text.trimmed();
    text.replace(spaceAroundLineFeedPattern(), QStringLiteral("\n"));
    text.replace(manyLineFeedsPattern(), QStringLiteral("\n\n"));
    text.replace(spaceRunPattern(), QStringLiteral(" "));
    return text;
}

bool containsLink(const QString& text)
{
    return linkPattern().match(withPairedSurrogates(text)).hasMatch();
}

} // namespace vorela::readaloud
