#include "grammar_polish_attachment.h"

#include <QChar>

#include <algorithm>

namespace GrammarPolishKit::GrammarPolishAttachment {
namespace {

constexpr char16_t objectReplacement = 0xFFFC;

// The scalar that ends at `end` and its UTF-16 length; a lone surrogate is a scalar of its own.
std::pair<char32_t, qsizetype> scalarBefore(const QString& text, qsizetype end)
{
    const QChar last = text[end - 1];
    if (last.isLowSurrogate() && end >= 2 && text[end - 2].isHighSurrogate())
        return {QChar::surrogateToUcs4(text[end - 2], last), 2};
    return {last.unicode(), 1};
}

bool isSpaceOrTab(char32_t scalar)
{
    return scalar == U' ' || scalar == U'\t';
}

} // namespace

bool isTextLike(AmbientContentRun run)
{
    return run == AmbientContentRun::text || run == AmbientContentRun::whitespaceOnlyText
        || run == AmbientContentRun::semanticText;
}

bool containsObjectReplacement(const QString& text)
{
    // Compared per UTF-16 unit: U+FFFC lies in the basic plane, so no surrogate can equal it.
    return text.contains(QChar(objectReplacement));
}

qsizetype objectReplacementCount(const QString& text)
{
    return text.count(QChar(objectReplacement));
}

bool hasImageBeforeLastText(const QList<AmbientContentRun>& runs)
{
    const auto lastText = std::find_if(runs.rbegin(), runs.rend(), isTextLike);
    if (lastText == runs.rend())
        return false;
    return std::find(runs.begin(), lastText.base() - 1, AmbientContentRun::image) != lastText.base() - 1;
}

bool textRunsAreContiguous(const QList<AmbientContentRun>& runs)
{
    const auto first = std::find_if(runs.begin(), runs.end(), isTextLike);
    if (first == runs.end())
        return true;
    const auto last = std::find_if(runs.rbegin(), runs.rend(), isTextLike).base();
    return std::all_of(first, last, isTextLike);
}

bool isInvisible(char32_t scalar)
{
    if (scalar == 0x0B || scalar == 0x0C || scalar == 0x85 || scalar == 0x2028 || scalar == 0x2029 || scalar == 0xFFFD)
        return true;
    switch (QChar::category(scalar)) {
    case QChar::Other_Control:
        return scalar != U'\t' && scalar != U'\n' && scalar != U'\r';
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
        return true;
    default:
        return false;
    }
}

qsizetype trailingInvisibleLength(const QString& text)
{
    qsizetype count = 0;
    qsizetype atLastInvisible = 0;
    for (qsizetype end = text.size(); end > 0;) {
        const auto [scalar, units] = scalarBefore(text, end);
        if (isInvisible(scalar)) {
            count += units;
            atLastInvisible = count;
        } else if (isSpaceOrTab(scalar)) {
            count += units;
        } else {
            break;
        }
        end -= units;
    }
    return atLastInvisible;
}

qsizetype trailingTolerance(const QString& text, bool includeSpaces)
{
    qsizetype count = 0;
    for (qsizetype end = text.size(); end > 0;) {
        const auto [scalar, units] = scalarBefore(text, end);
        if (!isInvisible(scalar) && !(includeSpaces && isSpaceOrTab(scalar)))
            break;
        count += units;
        end -= units;
    }
    return count;
}

} // namespace GrammarPolishKit::GrammarPolishAttachment
