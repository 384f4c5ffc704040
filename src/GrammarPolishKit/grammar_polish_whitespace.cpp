#include "GrammarPolishKit/grammar_polish_whitespace.h"

#include <QTextBoundaryFinder>

namespace GrammarPolishKit::GrammarPolishWhitespace {

namespace {

bool allWhitespace(QStringView text)
{
    for (const QChar unit : text) {
        if (!isWhitespace(unit))
            return false;
    }
    return true;
}

// The UTF-16 length of the leading or trailing white-space characters, and how many there are.
struct Run
{
    qsizetype units = 0;
    qsizetype characters = 0;
};

Run leadingRun(QStringView text)
{
    Run run;
    if (text.isEmpty() || !isWhitespace(text.front()))
        return run;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype start = 0;
    for (qsizetype next = finder.toNextBoundary(); next > start; next = finder.toNextBoundary()) {
        if (!allWhitespace(text.sliced(start, next - start)))
            break;
        run.units = next;
        ++run.characters;
        start = next;
    }
    return run;
}

Run trailingRun(QStringView text)
{
    Run run;
    if (text.isEmpty() || !isWhitespace(text.back()))
        return run;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    finder.toEnd();
    qsizetype end = text.size();
    for (qsizetype previous = finder.toPreviousBoundary(); previous >= 0 && previous < end;
         previous = finder.toPreviousBoundary()) {
        if (!allWhitespace(text.sliced(previous, end - previous)))
            break;
        run.units = text.size() - previous;
        ++run.characters;
        end = previous;
    }
    return run;
}

} // namespace

bool isLineBreak(char16_t unit)
{
    return (unit >= 0x000A && unit <= 0x000D) || unit == 0x0085 || unit == 0x2028 || unit == 0x2029;
}

bool isWhitespace(char16_t unit)
{
    if ((unit >= 0x0009 && unit <= 0x000D) || unit == 0x0020 || unit == 0x0085 || unit == 0x00A0)
        return true;
    if (unit < 0x1680)
        return false;
    return unit == 0x1680 || (unit >= 0x2000 && unit <= 0x200A) || unit == 0x2028 || unit == 0x2029 || unit == 0x202F
        || unit == 0x205F || unit == 0x3000;
}

QString removingLineBreaks(QStringView text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar unit : text) {
        if (!isLineBreak(unit))
            result.append(unit);
    }
    return result;
}

QStringView trimmed(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isWhitespace(text[start]))
        ++start;
    while (end > start && isWhitespace(text[end - 1]))
        --end;
    return text.sliced(start, end - start);
}

qsizetype leadingCount(QStringView text)
{
    return leadingRun(text).characters;
}

qsizetype trailingCount(QStringView text)
{
    return trailingRun(text).characters;
}

QString preservingOuterWhitespace(QStringView rewrite, QStringView source)
{
    const QStringView core = trimmed(rewrite);
    const Run leading = leadingRun(source);
    // Only white space: one run covers it all, and the two runs would count it twice.
    if (leading.units == source.size())
        return core.toString();
    const Run trailing = trailingRun(source);
    QString result;
    result.reserve(leading.units + core.size() + trailing.units);
    result.append(source.first(leading.units));
    result.append(core);
    result.append(source.last(trailing.units));
    return result;
}

} // namespace GrammarPolishKit::GrammarPolishWhitespace
