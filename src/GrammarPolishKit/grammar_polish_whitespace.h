// White space of grammar polish, by UTF-16 unit (the unit of accessibility ranges) and by
// user-perceived character. Pure; any thread.
#pragma once

#include <QString>
#include <QStringView>

namespace GrammarPolishKit::GrammarPolishWhitespace {

// U+000A to U+000D, U+0085, U+2028, U+2029.
bool isLineBreak(char16_t unit);
// The Unicode White_Space property; every member is a single unit.
bool isWhitespace(char16_t unit);
inline bool isLineBreak(QChar unit)
{
    return isLineBreak(unit.unicode());
}
inline bool isWhitespace(QChar unit)
{
    return isWhitespace(unit.unicode());
}

QString removingLineBreaks(QStringView text);

// White space and line breaks removed at both ends.
QStringView trimmed(QStringView text);

// White-space characters (grapheme clusters made only of white-space units: CR LF is one) at
// the start or the end of the text.
qsizetype leadingCount(QStringView text);
qsizetype trailingCount(QStringView text);

// The rewrite trimmed and put between the source's leading and trailing white space; the trimmed
// rewrite alone when the source is empty or only white space.
QString preservingOuterWhitespace(QStringView rewrite, QStringView source);

} // namespace GrammarPolishKit::GrammarPolishWhitespace
