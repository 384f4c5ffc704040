// Inline objects, the order of content runs, and the trailing measures of invisible characters.
#include "GrammarPolishKit/grammar_polish_attachment.h"

#include <gtest/gtest.h>

namespace {

using namespace GrammarPolishKit::GrammarPolishAttachment;
using R = AmbientContentRun;

TEST(GrammarPolishAttachmentTest, ObjectReplacementsAreCountedPerScalar)
{
    struct Case
    {
        QString text;
        qsizetype count;
    };
    const QString object = QString::fromUtf8("\xEF\xBF\xBC");
    const Case cases[] = {
        {"", 0},
        {"plain", 0},
        {object, 1},
        {"a" + object + "b" + object + object, 3},
        // Neither a lone surrogate nor an astral emoji hides or fakes one.
        {QString(QChar(0xD800)) + object + QString::fromUtf8("\xF0\x9F\x98\x80"), 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(objectReplacementCount(c.text), c.count) << c.text.toStdString();
        EXPECT_EQ(containsObjectReplacement(c.text), c.count > 0) << c.text.toStdString();
    }
}

TEST(GrammarPolishAttachmentTest, RunOrderAroundImages)
{
    struct Case
    {
        QList<R> runs;
        bool imageBeforeLastText;
        bool contiguous;
    };
    const Case cases[] = {
        {{R::text, R::image, R::text}, true, false},
        {{R::image}, false, true},
        {{R::text, R::image}, false, true},
        {{R::text, R::other, R::text}, false, false},
        {{R::image, R::text, R::whitespaceOnlyText, R::image}, true, true},
        {{R::semanticText, R::text, R::whitespaceOnlyText}, false, true},
        {{}, false, true},
        {{R::other, R::image, R::semanticText}, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hasImageBeforeLastText(c.runs), c.imageBeforeLastText) << c.runs.size();
        EXPECT_EQ(textRunsAreContiguous(c.runs), c.contiguous) << c.runs.size();
    }
}

TEST(GrammarPolishAttachmentTest, TrailingMeasures)
{
    struct Case
    {
        const char* name;
        QString text;
        qsizetype invisible;
        qsizetype toleranceWithSpaces;
        qsizetype toleranceWithoutSpaces;
    };
    const QString replacement = QString::fromUtf8("\xEF\xBF\xBD");
    const QString lineSeparator = QString::fromUtf8("\xE2\x80\xA8");
    const QString privateUse = QString::fromUtf8("\xEE\x80\x80");
    const QString astralPrivateUse = QString::fromUtf8("\xF3\xB0\x80\x80"); // U+F0000
    const QString rlm = QString::fromUtf8("\xE2\x80\x8F");
    const Case cases[] = {
        {"plain", "text", 0, 0, 0},
        {"spaces alone are not invisible", "text  \t", 0, 3, 0},
        {"invisible then spaces", "text" + replacement + "  ", 3, 3, 0},
        {"spaces then invisible", "text  " + replacement, 1, 3, 1},
        {"line feed ends the invisible walk", "text" + replacement + "\n" + replacement, 1, 1, 1},
        {"carriage return ends it too", "text\r\x0B", 1, 1, 1},
        {"line separator and page break", "text" + lineSeparator + "\x0C", 2, 2, 2},
        {"private use, astral as a pair", "text" + privateUse + astralPrivateUse, 3, 3, 3},
        {"lone surrogates", "text" + QString(QChar(0xDC00)) + QChar(0xD800), 2, 2, 2},
        {"U+200F is a format character, not invisible here", "text" + rlm, 0, 0, 0},
        {"object replacement is visible", QString::fromUtf8("text\xEF\xBF\xBC"), 0, 0, 0},
        {"control other than tab", QString("text") + QChar(0x01) + " ", 2, 2, 0},
        {"only invisible", replacement + replacement, 2, 2, 2},
        {"empty", "", 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trailingInvisibleLength(c.text), c.invisible) << c.name;
        EXPECT_EQ(trailingTolerance(c.text, true), c.toleranceWithSpaces) << c.name;
        EXPECT_EQ(trailingTolerance(c.text, false), c.toleranceWithoutSpaces) << c.name;
    }
}

} // namespace
