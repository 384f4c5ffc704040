#include "Education/education_analytics.h"
#include "Education/education_steps.h"

#include <gtest/gtest.h>

using namespace vorela;
using Token = EducationBubbleContent::Token;

namespace {

TEST(EducationSteps, OnlyTheSpotlightHasACloseButtonAndOnlyTheAppSuggestionFiveSeconds)
{
    const auto pill = std::get<EducationBubbleStep>(*educationStepContent(EducationStep::pillHighlight, u"Fn"_qs));
    EXPECT_EQ(pill.bubble.prefix, std::nullopt);
    EXPECT_TRUE(pill.showsCloseButton);
    EXPECT_EQ(pill.autoDismissAfter, 15);
    const auto app = std::get<EducationBubbleStep>(*educationStepContent(EducationStep::suggestApp, u"Fn"_qs));
    EXPECT_FALSE(app.showsCloseButton);
    EXPECT_EQ(app.autoDismissAfter, 5);
    EXPECT_EQ(app.bubble.prefix, QStringLiteral("Next step \u2192"));
    EXPECT_EQ(educationStepContent(EducationStep::dictationWait, u"Fn"_qs), std::nullopt);
    EXPECT_EQ(educationStepContent(EducationStep::finished, u"Fn"_qs), std::nullopt);
}

TEST(EducationSteps, TheDictationHintNamesTheKeyAndFallsBackToThePillWithoutOne)
{
    const auto withKey = std::get<EducationBubbleStep>(
        *educationStepContent(EducationStep::suggestDictation, u"Right Ctrl"_qs));
    EXPECT_EQ(withKey.bubble.tokens,
              (std::vector<Token>{Token::text(u"Click the text field, hold"_qs), Token::key(u"Right Ctrl"_qs),
                                  Token::text(u"to dictate, release when done"_qs)}));
    const auto without = std::get<EducationBubbleStep>(*educationStepContent(EducationStep::suggestDictation, {}));
    EXPECT_EQ(without.bubble.tokens,
              std::vector<Token>{Token::text(u"Click the text field, then click the pill to dictate"_qs)});
}

TEST(EducationSteps, ReadyContentsAreEqualOnlyWithTheSameTime)
{
    auto a = std::get<EducationReadyStep>(*educationStepContent(EducationStep::ready, {}));
    auto b = a;
    EXPECT_EQ(a, b);
    b.autoDismissAfter.reset();
    EXPECT_NE(a, b);
    a.autoDismissAfter.reset();
    EXPECT_EQ(a, b);
}

TEST(EducationSteps, TokensOfAnotherKindHaveAnotherIdentity)
{
    EXPECT_EQ(Token::text(u"fn"_qs).id(), QStringLiteral("text::fn"));
    EXPECT_EQ(Token::key(u"fn"_qs).id(), QStringLiteral("key::fn"));
    EXPECT_NE(Token::text(u"fn"_qs), Token::key(u"fn"_qs));
}

TEST(EducationAnalytics, RawValuesAreSentAsCapitalisedWords)
{
    EXPECT_EQ(educationEventName(u"post_onboarding_tooltip_shown"_qs), QStringLiteral("Post Onboarding Tooltip Shown"));
    EXPECT_EQ(educationEventName(u"post_onboarding_cancelled"_qs), QStringLiteral("Post Onboarding Cancelled"));
    EXPECT_EQ(educationStepAnalyticsName(EducationStep::suggestDictation), QStringLiteral("shortcut_hint"));
    EXPECT_EQ(educationStepAnalyticsName(EducationStep::finished), std::nullopt);
}

} // namespace
