// The dictionary editor's submit test and the 30-character limit, counted in user-perceived
// characters.
#include "DictationFlow/dictionary_page_text.h"

#include <gtest/gtest.h>

using namespace DictationFlow;

namespace {

TEST(DictionaryEditorSubmit, OnlySpacesAndTabsAtTheEndsCount)
{
    const struct
    {
        const char16_t* word;
        bool canSubmit;
    } cases[] = {
        {u"", false},           {u"   ", false},
        {u" \t \t", false},     {u"\u00A0\u2003", false}, // no-break and em spaces are spaces
        {u"  word  ", true}, // the editor leaves the text as typed
        {u"\n", true}, // line breaks are not trimmed
        {u"\u2028", true}, // nor is the line separator
        {u" two words ", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dictionaryEditorCanSubmit(QString::fromUtf16(c.word)), c.canSubmit)
            << QString::fromUtf16(c.word).toStdString();
}

TEST(DictionaryCharacterLimit, CountsAndCutsGraphemeClusters)
{
    const QString family = QString::fromUtf16(u"\U0001F468\u200D\U0001F469\u200D\U0001F467");
    const QString flag = QString::fromUtf16(u"\U0001F1E9\U0001F1EA");
    const QString decomposedE = QString::fromUtf16(u"e\u0301");
    const struct
    {
        QString text;
        int count;
        int cut;
        QString prefix;
    } cases[] = {
        {QString(), 0, 3, QString()},
        {QStringLiteral("abc"), 3, 5, QStringLiteral("abc")},
        {QStringLiteral("abcdef"), 6, 2, QStringLiteral("ab")},
        {decomposedE + decomposedE + QStringLiteral("x"), 3, 1, decomposedE},
        {family + flag + QStringLiteral("a"), 3, 2, family + flag},
        {flag + flag + flag, 3, 2, flag + flag},
        {family + flag + flag, 3, 2, family + flag},
        {QStringLiteral("\r\nab"), 3, 1, QStringLiteral("\r\n")},
        {QStringLiteral("abc"), 3, 0, QString()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dictionaryCharacterCount(c.text), c.count) << c.text.toStdString();
        EXPECT_EQ(dictionaryCharacterPrefix(c.text, c.cut), c.prefix) << c.text.toStdString();
    }
}

TEST(DictionaryCharacterLimit, ThirtyClustersStayAndTheThirtyFirstGoes)
{
    const QString accented = QString::fromUtf16(u"a\u0308");
    const QString thirty = accented.repeated(dictionaryCharacterLimit);
    EXPECT_EQ(thirty.size(), 60) << "two code units a character";
    DictionaryText text;
    EXPECT_EQ(text.characterCount(thirty), 30);
    EXPECT_EQ(text.limited(thirty), thirty);
    EXPECT_EQ(text.limited(thirty + QStringLiteral("b")), thirty);
    EXPECT_EQ(text.characterCount(thirty + QStringLiteral("b")), 31);
}

TEST(DictionaryText, FillsTheArgumentsOfFormattedKeys)
{
    DictionaryText text;
    const QString title = text.tooLongTitle();
    EXPECT_TRUE(title.contains(QStringLiteral("30"))) << title.toStdString();
    EXPECT_FALSE(title.contains(QStringLiteral("%lld")));
    const QString markup = QStringLiteral("<b>x</b>");
    EXPECT_TRUE(text.format(QStringLiteral("dictation.dictionary.delete.alert.title %@"), {markup}).contains(markup));
    EXPECT_NE(text.text(QStringLiteral("dictation.dictionary.add.button")),
              QStringLiteral("dictation.dictionary.add.button"))
        << "the key is in the table";
}

} // namespace
