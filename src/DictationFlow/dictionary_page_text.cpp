#include "DictationFlow/dictionary_page_text.h"

#include "DictationFlow/dictation_dictionary_view_model.h"
#include "DictationFlow/dictation_flow_strings.h"

#include <QTextBoundaryFinder>

namespace DictationFlow {

namespace {

bool isRegionalIndicatorAt(const QString& text, qsizetype offset)
{
    if (offset < 0 || offset + 1 >= text.size() || !text.at(offset).isHighSurrogate())
        return false;
    const char32_t c = QChar::surrogateToUcs4(text.at(offset), text.at(offset + 1));
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

// Walks grapheme boundaries; answers the offset after `count` clusters (or the end) and how
// many clusters it passed. Flags are paired here: Qt 6.4 pairs regional indicators wrongly after
// an emoji ("\U0001F467\U0001F1E9\U0001F1EA" gives three clusters).
std::pair<qsizetype, int> walkGraphemes(const QString& text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int passed = 0;
    qsizetype offset = 0;
    while (passed < count && offset < text.size()) {
        qsizetype next;
        if (isRegionalIndicatorAt(text, offset)) {
            next = offset + (isRegionalIndicatorAt(text, offset + 2) ? 4 : 2);
        } else {
            finder.setPosition(offset);
            next = finder.toNextBoundary();
            if (next < 0)
                next = text.size();
        }
        offset = next;
        ++passed;
    }
    return {offset, passed};
}

bool isSpaceOrTab(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

int dictionaryCharacterCount(const QString& text)
{
    if (text.isEmpty())
        return 0;
    return walkGraphemes(text, std::numeric_limits<int>::max()).second;
}

QString dictionaryCharacterPrefix(const QString& text, int count)
{
    if (count <= 0)
        return {};
    return text.left(walkGraphemes(text, count).first);
}

bool dictionaryEditorCanSubmit(const QString& word)
{
    return std::any_of(word.cbegin(), word.cend(), [](QChar c) { return !isSpaceOrTab(c); });
}

bool dictionaryEntryIsTooLong(const QString& word, const QString& replacement, bool replacementEnabled)
{
    return dictionaryCharacterCount(word) > dictionaryCharacterLimit
        || (replacementEnabled && dictionaryCharacterCount(replacement) > dictionaryCharacterLimit);
}

QString DictionaryText::tooLongTitle() const
{
    return dictationFormat(QStringLiteral("dictation.dictionary.tooLong.alert.title %lld"),
                           {QString::number(dictionaryCharacterLimit)});
}

QString DictionaryText::text(const QString& key) const
{
    return dictationString(key);
}

QString DictionaryText::normalized(const QString& text) const
{
    return DictationDictionaryViewModel::normalizedText(text);
}

QString DictionaryText::format(const QString& key, const QStringList& args) const
{
    return dictationFormat(key, args);
}

} // namespace DictationFlow
