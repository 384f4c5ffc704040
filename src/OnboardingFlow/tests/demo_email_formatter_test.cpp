// The demo mail's layout of a transcript: greeting, body and sign-off paragraphs, and inputs that
// must neither hang nor break it.
#include "OnboardingFlow/Screens/demo_email_formatter.h"

#include <gtest/gtest.h>

namespace {

using namespace OnboardingFlow;

struct Case
{
    const char16_t* transcript;
    const char16_t* expected;
};

void expectFormats(std::initializer_list<Case> cases)
{
    for (const Case& c : cases) {
        const QString transcript = QString::fromUtf16(c.transcript);
        SCOPED_TRACE(transcript.toStdString());
        EXPECT_EQ(formatDemoEmailBody(transcript), QString::fromUtf16(c.expected));
    }
}

TEST(DemoEmailFormatter, LaysOutGreetingBodyAndSignOff)
{
    expectFormats({
        {u"", u""},
        {u"  \n\t \r\n ", u""},
        {u"Hi John, can you send me the report? Thanks", u"Hi John,\n\ncan you send me the report?\n\nThanks"},
        {u"Hello. I wanted to check in. Cheers.", u"Hello.\n\nI wanted to check in.\n\nCheers."},
        {u"Hello. Thanks.", u"Hello.\n\nThanks."},
        {u"Thanks", u"Thanks"},
        {u"Hi team, see you at noon", u"Hi team,\n\nsee you at noon"},
        {u"Hi team, thanks", u"Hi team, thanks"},
        {u"Hello there my dear old friend. See you.", u"Hello there my dear old friend. See you."},
        {u"The build is green. Thanks for the help.", u"The build is green.\n\nThanks for the help."},
        {u"good MORNING anna  lee,\n\nthe   slides\tare ready.  best regards",
         u"good MORNING anna lee,\n\nthe slides are ready.\n\nbest regards"},
        {u"Dear O\u2019Brien, your order shipped today. Kind regards, Sam",
         u"Dear O\u2019Brien,\n\nyour order shipped today.\n\nKind regards, Sam"},
        {u"Hey, are we still on for lunch? Talk soon!", u"Hey,\n\nare we still on for lunch?\n\nTalk soon!"},
        // At most two names belong to the greeting.
        {u"Hi, Anna, Maria, Lee, lunch is at one.", u"Hi, Anna, Maria,\n\nLee, lunch is at one."},
    });
}

TEST(DemoEmailFormatter, TheStepsTrimSplitAndRecognisePhrases)
{
    using namespace demo_email;
    EXPECT_EQ(collapseWhitespace(QStringLiteral(" a \u00a0\u2003 b\n\nc ")), QStringLiteral("a b c"));
    EXPECT_EQ(splitSentences(QStringLiteral("One. Two!Three?  four")),
              QStringList(
                  {QStringLiteral("One."), QStringLiteral("Two!"), QStringLiteral("Three?"), QStringLiteral("four")}));
    EXPECT_TRUE(splitSentences(QStringLiteral(" . ")) == QStringList({QStringLiteral(".")}));
    EXPECT_TRUE(isGreetingLine(QStringLiteral("Good evening!")));
    EXPECT_TRUE(isGreetingLine(QStringLiteral("hi, all")));
    EXPECT_FALSE(isGreetingLine(QStringLiteral("highlights")));
    EXPECT_TRUE(isSignOffLine(QStringLiteral("Best.")));
    EXPECT_FALSE(isSignOffLine(QStringLiteral("Bestow it.")));
    EXPECT_FALSE(splitLeadingGreeting(QStringLiteral("Hi team, thanks")));
    const auto split = splitLeadingGreeting(QStringLiteral("Hello Sam\tLee , the plan works"));
    ASSERT_TRUE(split);
    EXPECT_EQ(split->first, QStringLiteral("Hello Sam\tLee ,"));
    EXPECT_EQ(split->second, QStringLiteral("the plan works"));
}

TEST(DemoEmailFormatter, CombiningMarksEmojiAndRightToLeftTextKeepTheirCharacters)
{
    expectFormats({
        // A full stop carrying a combining mark ends no sentence.
        {u"Hello.\u0301 Thanks", u"Hello.\u0301 Thanks"},
        // A name with letters outside A to Z is no greeting name; the sign-off still counts.
        {u"Hi Zo\u0065\u0301, the caf\u0065\u0301 opens at nine. Thanks \U0001F44D\U0001F3FD",
         u"Hi Zo\u0065\u0301, the caf\u0065\u0301 opens at nine.\n\nThanks \U0001F44D\U0001F3FD"},
        {u"\U0001F468\u200D\U0001F469\u200D\U0001F467 family trip. Cheers \u2764\uFE0F",
         u"\U0001F468\u200D\U0001F469\u200D\U0001F467 family trip.\n\nCheers \u2764\uFE0F"},
        {u"\u0645\u0631\u062d\u0628\u0627 \u064a\u0627 \u0635\u062f\u064a\u0642\u064a. \u0634\u0643\u0631\u0627",
         u"\u0645\u0631\u062d\u0628\u0627 \u064a\u0627 \u0635\u062f\u064a\u0642\u064a. \u0634\u0643\u0631\u0627"},
        {u"\u05e9\u05dc\u05d5\u05dd. Thanks.", u"\u05e9\u05dc\u05d5\u05dd.\n\nThanks."},
    });
}

TEST(DemoEmailFormatter, HalfAMillionCharactersFormatWithoutLosingText)
{
    // One long greeting-like run and many sentences: the anchored expression and the linear
    // walk keep this far below a second.
    QString words;
    while (words.size() < 500'001)
        words += QStringLiteral("hi Ann ");
    words.truncate(500'001);
    const QString oneSentence = formatDemoEmailBody(words);
    EXPECT_EQ(oneSentence, words.trimmed());

    QString sentences = QStringLiteral("Hello Ann, ");
    while (sentences.size() < 500'001 - 7)
        sentences += QStringLiteral("a b c. ");
    sentences += QStringLiteral("Thanks");
    const QString formatted = formatDemoEmailBody(sentences);
    EXPECT_TRUE(formatted.startsWith(QStringLiteral("Hello Ann,\n\na b c. a b c.")));
    EXPECT_TRUE(formatted.endsWith(QStringLiteral("a b c.\n\nThanks")));
    EXPECT_EQ(QString(formatted).remove(u'\n').remove(u' ').size(), QString(sentences).remove(u' ').size());
}

} // namespace
