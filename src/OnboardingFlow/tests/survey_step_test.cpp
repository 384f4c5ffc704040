// The survey screen's model: the three questions in turn, the chips' selection and events, the
// answers it reports, what it starts from, and which testimonial it shows.
#include "OnboardingFlow/Screens/survey_step.h"
#include "OnboardingFlow/tests/coordinator_fakes.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using namespace OnboardingFlow;
using namespace OnboardingFlow::testing;
using UseCase = Testimonial::UseCase;

class SurveyStepTest : public ::testing::Test
{
protected:
    std::unique_ptr<OnboardingSurveyNodeViewModel> make(const UserPersonalizationModel& personalization = {})
    {
        OnboardingAnalyticsContext context{analytics, QStringLiteral("survey"), QStringLiteral("survey"),
                                           [] { return std::optional<QString>(); }};
        return std::make_unique<OnboardingSurveyNodeViewModel>(
            context, personalization, [this](NodeFinishResult result) { finishes.push_back(result); });
    }

    std::shared_ptr<RecordingAnalyticsService> analytics = std::make_shared<RecordingAnalyticsService>();
    std::vector<NodeFinishResult> finishes;
};

TEST_F(SurveyStepTest, SourceAndWorkKeepOneAnswerAndEveryClickIsReported)
{
    auto model = make();
    QSignalSpy selection(model.get(), &OnboardingSurveyNodeViewModel::selectionChanged);
    EXPECT_FALSE(model->canContinue());
    model->continueToNextStep();
    EXPECT_EQ(model->currentQuestion(), SurveyQuestion::source) << "no answer, no way on";
    model->select(QStringLiteral("Podcast"));
    model->select(QStringLiteral("Podcast"));
    EXPECT_TRUE(model->isSelected(QStringLiteral("Podcast")));
    EXPECT_EQ(selection.count(), 1) << "the same answer again changes nothing";
    ASSERT_EQ(analytics->events.size(), 2u);
    for (const auto& event : analytics->events) {
        EXPECT_EQ(event.name, QStringLiteral("Onboarding Button Clicked"));
        EXPECT_EQ(event.properties.value(QStringLiteral("button_name")), QStringLiteral("survey_option"));
        EXPECT_EQ(event.properties.value(QStringLiteral("question")), QStringLiteral("0"));
        EXPECT_EQ(event.properties.value(QStringLiteral("option")), QStringLiteral("Podcast"));
    }
    model->select(QStringLiteral("Article"));
    EXPECT_FALSE(model->isSelected(QStringLiteral("Podcast")));
    model->continueToNextStep();
    EXPECT_EQ(model->currentQuestion(), SurveyQuestion::work);
    EXPECT_FALSE(model->canContinue());
    model->select(QStringLiteral("Developer"));
    EXPECT_EQ(analytics->events.back().properties.value(QStringLiteral("question")), QStringLiteral("1"));
}

TEST_F(SurveyStepTest, TypingTogglesAndBackKeepsEveryAnswer)
{
    auto model = make();
    model->select(QStringLiteral("Other"));
    model->continueToNextStep();
    model->select(QStringLiteral("Developer"));
    model->continueToNextStep();
    ASSERT_EQ(model->currentQuestion(), SurveyQuestion::typing);
    model->select(QStringLiteral("Taking Notes"));
    model->select(QStringLiteral("Coding with AI"));
    model->select(QStringLiteral("Taking Notes"));
    EXPECT_EQ(model->selectedTyping(), QSet<QString>{QStringLiteral("Coding with AI")});
    model->back();
    model->back();
    model->back();
    EXPECT_EQ(model->currentQuestion(), SurveyQuestion::source);
    EXPECT_EQ(model->selectedWork(), QStringLiteral("Developer"));
    model->continueToNextStep();
    model->continueToNextStep();
    EXPECT_TRUE(model->isSelected(QStringLiteral("Coding with AI")));
    model->select(QStringLiteral("Coding with AI"));
    EXPECT_FALSE(model->canContinue());
    model->continueToNextStep();
    EXPECT_TRUE(finishes.empty());
}

TEST_F(SurveyStepTest, FinishingReportsTheSortedAnswersAndOnlyThem)
{
    auto model = make();
    model->select(QStringLiteral("Other"));
    model->continueToNextStep();
    model->select(QStringLiteral("Developer"));
    model->continueToNextStep();
    model->select(QStringLiteral("Writing Post"));
    model->select(QStringLiteral("Drafting Emails"));
    analytics->events.clear();
    model->continueToNextStep();
    ASSERT_EQ(analytics->events.size(), 1u);
    EXPECT_EQ(analytics->events[0].name, QStringLiteral("Onboarding Screen Result"));
    EXPECT_EQ(analytics->events[0].properties.value(QStringLiteral("source")), QStringLiteral("Other"));
    EXPECT_EQ(analytics->events[0].properties.value(QStringLiteral("work")), QStringLiteral("Developer"));
    EXPECT_EQ(analytics->events[0].properties.value(QStringLiteral("typing")),
              QStringLiteral("Drafting Emails,Writing Post"));
    ASSERT_EQ(finishes.size(), 1u);
    EXPECT_FALSE(finishes[0].overrideNextNodeID);
    UserPersonalizationModel expected;
    expected.selectedSurveySources = {QStringLiteral("Other")};
    expected.selectedWorkPersona = QStringLiteral("Developer");
    expected.selectedTypingContexts = {QStringLiteral("Drafting Emails"), QStringLiteral("Writing Post")};
    ASSERT_TRUE(finishes[0].updatedPersonalization);
    EXPECT_EQ(*finishes[0].updatedPersonalization, expected);
    // Merged into the answers so far, only the survey's three change.
    UserPersonalizationModel before;
    before.selectedUseCases = {QStringLiteral("dictate")};
    before.selectedWorkPersona = QStringLiteral("Sales");
    const UserPersonalizationModel merged = before.merging(expected);
    EXPECT_EQ(merged.selectedUseCases, before.selectedUseCases);
    EXPECT_EQ(merged.selectedWorkPersona, QStringLiteral("Developer"));
}

TEST_F(SurveyStepTest, ANewModelStartsFromTheStoredAnswersAtTheFirstQuestion)
{
    UserPersonalizationModel stored;
    stored.selectedSurveySources = {QStringLiteral("Newsletter")};
    stored.selectedWorkPersona = QStringLiteral("Sales");
    stored.selectedTypingContexts = {QStringLiteral("Sending Messages")};
    auto model = make(stored);
    EXPECT_EQ(model->currentQuestion(), SurveyQuestion::source);
    for (const char* id : {"Newsletter", "Sales", "Sending Messages"}) {
        EXPECT_TRUE(model->isSelected(QString::fromUtf8(id))) << id;
        EXPECT_TRUE(model->canContinue());
        model->continueToNextStep();
    }
    EXPECT_EQ(finishes.size(), 1u);
}

TEST(SurveyTestimonials, TheUseCaseFollowsTheEarlierChoices)
{
    struct Case
    {
        QSet<QString> useCases;
        UseCase expected;
    };
    const Case cases[] = {
        {{QStringLiteral("listen")}, UseCase::tts},
        {{QStringLiteral("dictate"), QStringLiteral("listen")}, UseCase::both},
        {{}, UseCase::dictation},
        {{QStringLiteral("dictate")}, UseCase::dictation},
        {{QStringLiteral("read"), QStringLiteral("type")}, UseCase::dictation},
    };
    for (const Case& c : cases)
        EXPECT_EQ(testimonialUseCase(c.useCases), c.expected);
}

TEST(SurveyTestimonials, TheLookupPrefersTheUseCaseThenBothThenAnyOfThePersona)
{
    const auto list = Testimonial::decode(R"([
        {"persona": "Writer", "selection": "dictation", "reviewerName": "W1", "headline": "", "quote": "a"},
        {"persona": "Writer", "selection": "both", "reviewerName": "W2", "headline": "", "quote": "b"},
        {"persona": "Writer", "selection": "tts", "reviewerName": "W3", "headline": "", "quote": "c"},
        {"persona": "Legal", "selection": "tts", "reviewerName": "L1", "headline": "", "quote": "d"},
        {"persona": "Legal", "selection": "tts", "reviewerName": "L2", "headline": "", "quote": "e"}
    ])");
    ASSERT_TRUE(list);
    struct Case
    {
        const char* persona;
        UseCase useCase;
        const char* reviewer;
    };
    const Case cases[] = {
        {"Writer", UseCase::tts, "W3"},      {"Writer", UseCase::dictation, "W1"}, {"Writer", UseCase::both, "W2"},
        {"Legal", UseCase::dictation, "L1"}, {"Sales", UseCase::both, nullptr},    {"writer", UseCase::tts, nullptr},
    };
    for (const Case& c : cases) {
        const auto found = Testimonial::matching(*list, QString::fromUtf8(c.persona), c.useCase);
        ASSERT_EQ(found.has_value(), c.reviewer != nullptr) << c.persona;
        if (found) {
            EXPECT_EQ(found->reviewerName, QString::fromUtf8(c.reviewer));
        }
    }
    EXPECT_FALSE(Testimonial::matching({}, QStringLiteral("Writer"), UseCase::tts));
}

TEST(SurveyTestimonials, OnlyAnArrayOfWholeRecordsDecodes)
{
    const char* refused[] = {
        "{}",
        "[{\"persona\": \"Writer\"}]",
        "[{\"persona\": \"Writer\", \"selection\": \"sometimes\", \"reviewerName\": \"a\", \"headline\": \"\", "
        "\"quote\": \"q\"}]",
        "[{\"persona\": 3, \"selection\": \"tts\", \"reviewerName\": \"a\", \"headline\": \"\", \"quote\": \"q\"}]",
        "not json",
    };
    for (const char* json : refused)
        EXPECT_FALSE(Testimonial::decode(json)) << json;
    EXPECT_EQ(Testimonial::decode("[]"), QList<Testimonial>{});
    // The shipped list: every work choice it names exists, and the first question's default has one.
    ASSERT_FALSE(Testimonial::all().isEmpty());
    for (const Testimonial& testimonial : Testimonial::all()) {
        EXPECT_TRUE(std::any_of(workChoices().begin(), workChoices().end(), [&](const SurveyChoice& choice) {
            return choice.id == testimonial.persona;
        })) << testimonial.persona.toStdString();
    }
    EXPECT_TRUE(Testimonial::matching(QStringLiteral("Educator"), UseCase::dictation));
}

TEST(SurveyChoices, TheListsHoldTheirAnswersInOrder)
{
    EXPECT_EQ(sourceChoices().size(), 9);
    EXPECT_EQ(workChoices().size(), 17);
    EXPECT_EQ(typingChoices().size(), 8);
    EXPECT_EQ(sourceChoices().first().id, QStringLiteral("Search Engine"));
    EXPECT_EQ(workChoices().last().id, QStringLiteral("Other"));
    EXPECT_EQ(typingChoices()[3].icon, QStringLiteral("onboarding_typing_coding_with_ai"));
    EXPECT_FALSE(typingChoices().last().icon);
    EXPECT_FALSE(surveyQuestionFromRawValue(3));
    EXPECT_EQ(surveyQuestionFromRawValue(2), SurveyQuestion::typing);
}

} // namespace
