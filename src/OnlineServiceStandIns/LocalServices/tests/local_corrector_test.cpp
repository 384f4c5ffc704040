// The local rewrite stand-in's corrector: spelling by the installed en_US dictionary, sentence
// capitals, a word written twice, spaces around punctuation; everything else stays as written.

#include "OnlineServiceStandIns/LocalServices/local_corrector.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

using namespace Platform::ServiceFakes::LocalServices;

TEST(LocalCorrector, CorrectsWhatItsRulesCoverAndLeavesTheRest)
{
    const auto corrector = LocalCorrector::withInstalledDictionary();
    ASSERT_TRUE(corrector->spells()) << "hunspell-en-us is not installed";
    struct Case
    {
        const char* name;
        QString text;
        QString corrected;
    };
    const std::vector<Case> cases{
        {"slips of the hand", QStringLiteral("I recieve teh letter."), QStringLiteral("I receive the letter.")},
        {"a letter not doubled", QStringLiteral("Helo, my freind."), QStringLiteral("Hello, my friend.")},
        {"a missing apostrophe", QStringLiteral("I dont know."), QStringLiteral("I don't know.")},
        {"capitalised slip keeps its capital", QStringLiteral("Teh end."), QStringLiteral("The end.")},
        {"sentence capitals", QStringLiteral("it rains. we stay! why? i know."),
         QStringLiteral("It rains. We stay! Why? I know.")},
        {"an abbreviation is no sentence end", QStringLiteral("Bring tools, e.g. a hammer."),
         QStringLiteral("Bring tools, e.g. a hammer.")},
        {"words written twice", QStringLiteral("It is the the the best."), QStringLiteral("It is the best.")},
        {"twice across case", QStringLiteral("The the end."), QStringLiteral("The end.")},
        {"spaces before marks", QStringLiteral("Yes , really ; fine !"), QStringLiteral("Yes, really; fine!")},
        {"a space after marks", QStringLiteral("Yes,really;fine.Next one."),
         QStringLiteral("Yes, really; fine. Next one.")},
        {"runs of spaces; a tab stays", QStringLiteral("One   two\tthree."), QStringLiteral("One two\tthree.")},
        {"addresses, numbers and ellipses stay", QStringLiteral("See vorela.com at 3.5 GHz... ok."),
         QStringLiteral("See vorela.com at 3.5 GHz... ok.")},
        {"acronyms and inner capitals stay", QStringLiteral("The NASA and iPhone."),
         QStringLiteral("The NASA and iPhone.")},
        {"new lines stay", QStringLiteral("First.\n\nSecond line."), QStringLiteral("First.\n\nSecond line.")},
        {"outer spaces stay", QStringLiteral("  Fine.  "), QStringLiteral("  Fine.  ")},
        {"emoji and combining marks", QStringLiteral("Caf\u0065\u0301 \U0001F600 is good."),
         QStringLiteral("Caf\u0065\u0301 \U0001F600 is good.")},
        {"empty", QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(corrector->corrected(c.text), c.corrected);
    }
}

TEST(LocalCorrector, WithoutADictionaryOnlyTheRulesApply)
{
    const LocalCorrector corrector(QStringLiteral("/nonexistent.aff"), QStringLiteral("/nonexistent.dic"));
    EXPECT_FALSE(corrector.spells());
    EXPECT_EQ(corrector.corrected(QStringLiteral("teh the the cat ,yes")), QStringLiteral("Teh the cat, yes"));
}

TEST(LocalCorrector, AnswersTheServicesFormat)
{
    const auto corrector = LocalCorrector::withInstalledDictionary();
    const TransformAnswer changed = answerTransform(*corrector, R"({"transcript":"teh end","goal":"improve"})");
    EXPECT_EQ(changed.status, 200);
    EXPECT_EQ(QJsonDocument::fromJson(changed.body).object(),
              (QJsonObject{{QStringLiteral("text"), QStringLiteral("The end")},
                           {QStringLiteral("verdict"), QStringLiteral("changed")}}));
    const TransformAnswer same = answerTransform(*corrector, R"({"transcript":"Fine."})");
    EXPECT_EQ(QJsonDocument::fromJson(same.body).object().value(QStringLiteral("verdict")),
              QStringLiteral("unchanged"));
    for (const QByteArray& bad : {QByteArray("[1]"), QByteArray("{\"transcript\":3}"), QByteArray("not json")}) {
        const TransformAnswer refused = answerTransform(*corrector, bad);
        EXPECT_EQ(refused.status, 400) << bad.toStdString();
        EXPECT_TRUE(QJsonDocument::fromJson(refused.body).object().contains(QStringLiteral("detail")));
    }
}

} // namespace
