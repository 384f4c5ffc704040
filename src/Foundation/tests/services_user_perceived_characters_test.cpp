// A text's length in the characters a person sees: marks, CR LF, emoji sequences and flags are one
// each, a view counts only what lies within it.
#include "Foundation/user_perceived_characters.h"

#include <QString>

#include <gtest/gtest.h>

namespace fdn {
namespace {

struct Case
{
    QString text;
    qsizetype characters;
};

TEST(UserPerceivedCharacters, JoinedCodePointsCountAsOneCharacter)
{
    const Case cases[] = {
        {QString(), 0},
        {QStringLiteral("plain"), 5},
        {QStringLiteral("line\r\nnext"), 9},
        {QStringLiteral("caf\u0065\u0301"), 4},
        {QStringLiteral("\U0001F469\u200d\U0001F469\u200d\U0001F467"), 1},
        {QStringLiteral("\U0001F1EB\U0001F1F7"), 1},
        {QStringLiteral("\u1100\u1161\u11a8"), 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(userPerceivedCharacterCount(c.text), c.characters) << c.text.toStdString();
}

TEST(UserPerceivedCharacters, AViewIsCountedWithinItsBounds)
{
    const QString text = QStringLiteral("ab\u0301c\r\nd");
    EXPECT_EQ(userPerceivedCharacterCount(QStringView(text).mid(1, 2)), 1);
    EXPECT_EQ(userPerceivedCharacterCount(QStringView(text).mid(3, 2)), 2);
    EXPECT_EQ(userPerceivedCharacterCount(QStringView(text).mid(4)), 2);
}

} // namespace
} // namespace fdn
