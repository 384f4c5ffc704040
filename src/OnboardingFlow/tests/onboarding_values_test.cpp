#include "OnboardingFlow/flow_error.h"
#include "OnboardingFlow/flow_session_state.h"
#include "OnboardingFlow/onboarding_analytics.h"
#include "OnboardingFlow/onboarding_service_types.h"
#include "OnboardingFlow/testing/recording_analytics_service.h"
#include "OnboardingFlow/user_personalization_model.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace OnboardingFlow {
namespace {

QSet<QString> set(std::initializer_list<const char*> items)
{
    QSet<QString> out;
    for (const char* item : items)
        out.insert(QString::fromLatin1(item));
    return out;
}

TEST(FlowSessionState, DecodesItsOneKeyAndCollapsesRepeats)
{
    struct Case
    {
        QByteArray json;
        std::optional<FlowSessionState> expected;
    };
    const std::vector<Case> cases{
        {R"({"completedNodeIDs": []})", FlowSessionState{}},
        {R"({"completedNodeIDs": ["a", "a", "b"], "other": 1})", FlowSessionState{set({"a", "b"})}},
        {"{}", std::nullopt},
        {R"({"completedNodeIDs": ["a", 3]})", std::nullopt},
        {R"({"completedNodeIDs": "a"})", std::nullopt},
        {R"(["a"])", std::nullopt},
        {R"({"completedNodeIDs": ["a")", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FlowSessionState::fromJsonBytes(c.json), c.expected) << c.json.constData();
}

TEST(FlowSessionState, MarksOnceAndRoundTrips)
{
    FlowSessionState state;
    state.markCompleted(QStringLiteral("a"));
    state.markCompleted(QStringLiteral("a"));
    state.markCompleted(QStringLiteral("b"));
    EXPECT_EQ(state.completedNodeIDs.size(), 2);
    EXPECT_TRUE(state.isCompleted(QStringLiteral("b")));
    EXPECT_FALSE(state.isCompleted(QStringLiteral("c")));
    EXPECT_EQ(state.toJson().value(QStringLiteral("completedNodeIDs")).toArray().size(), 2);
    EXPECT_EQ(FlowSessionState::fromJsonBytes(state.toJsonBytes()), state);
}

TEST(UserPersonalizationModel, TheEmptyModelWritesOnlyTheThreeSets)
{
    const QJsonObject json = UserPersonalizationModel().toJson();
    EXPECT_EQ(json,
              (QJsonObject{{QStringLiteral("selectedUseCases"), QJsonArray()},
                           {QStringLiteral("selectedSurveySources"), QJsonArray()},
                           {QStringLiteral("selectedTypingContexts"), QJsonArray()}}));
}

TEST(UserPersonalizationModel, EveryFieldRoundTrips)
{
    UserPersonalizationModel model;
    model.selectedVoiceID = QStringLiteral("v1");
    model.selectedVoiceName = QStringLiteral("Ava");
    model.selectedSpeedFactor = 1.25F;
    model.userName = QStringLiteral("Sam");
    model.selectedAge = QStringLiteral("25_34");
    model.selectedGender = QStringLiteral("other");
    model.selectedUseCases = set({"dictate", "listen"});
    model.selectedSurveySources = set({"friend"});
    model.selectedWorkPersona = QStringLiteral("engineer");
    model.selectedTypingContexts = set({"email", "chat"});
    model.dictationLanguageCodes = QStringList{QStringLiteral("fr"), QStringLiteral("en")};
    model.authStatus = OnboardingAuthStatus::authenticated;
    model.hasCompletedFullOnboarding = false;
    model.dailyReadingGoalMinutes = 20;
    model.lastCheckpointNodeID = QStringLiteral("welcome");
    const QJsonObject json = model.toJson();
    EXPECT_EQ(json.value(QStringLiteral("authStatus")), QStringLiteral("authenticated"));
    EXPECT_EQ(json.value(QStringLiteral("dailyReadingGoalMinutes")), 20);
    EXPECT_EQ(UserPersonalizationModel::fromJsonBytes(model.toJsonBytes()), model);
}

TEST(UserPersonalizationModel, DecodingIsLenientOnMissingKeysAndStrictOnTypes)
{
    const auto named = UserPersonalizationModel::fromJsonBytes(R"({"userName": "Kim", "unknown": [1]})");
    ASSERT_TRUE(named);
    UserPersonalizationModel expected;
    expected.userName = QStringLiteral("Kim");
    EXPECT_EQ(*named, expected);
    for (const QByteArray& bad :
         {QByteArray(R"({"authStatus": "guest"})"), QByteArray(R"({"userName": 5})"),
          QByteArray(R"({"selectedUseCases": "dictate"})"), QByteArray(R"({"selectedUseCases": ["dictate", 1]})"),
          QByteArray(R"({"dailyReadingGoalMinutes": 2.5})"), QByteArray("[]"), QByteArray("{\"userName\": "),
          QByteArray("")})
        EXPECT_FALSE(UserPersonalizationModel::fromJsonBytes(bad)) << bad.constData();
}

TEST(UserPersonalizationModel, MergingSetsAndReplacesButNeverErases)
{
    UserPersonalizationModel current;
    current.userName = QStringLiteral("Sam");
    current.selectedUseCases = set({"dictate"});
    current.selectedVoiceID = QStringLiteral("v1");
    UserPersonalizationModel update;
    update.userName = QString();
    update.selectedSpeedFactor = 1.5F;
    update.dictationLanguageCodes = QStringList();
    const auto merged = current.merging(update);
    EXPECT_EQ(merged.userName, QString());
    EXPECT_EQ(merged.selectedUseCases, set({"dictate"}));
    EXPECT_EQ(merged.selectedVoiceID, QStringLiteral("v1"));
    EXPECT_EQ(merged.selectedSpeedFactor, 1.5F);
    EXPECT_EQ(merged.dictationLanguageCodes, QStringList());
    UserPersonalizationModel listen;
    listen.selectedUseCases = set({"listen"});
    EXPECT_EQ(current.merging(listen).selectedUseCases, set({"listen"}));
}

TEST(UserPersonalizationModel, ThePathFollowsTheUseCases)
{
    struct Case
    {
        QSet<QString> useCases;
        std::optional<QString> path;
    };
    const std::vector<Case> cases{
        {{}, std::nullopt},
        {set({"dictate"}), QStringLiteral("dictation")},
        {set({"listen"}), QStringLiteral("read_out_loud")},
        {set({"listen", "dictate"}), QStringLiteral("both")},
        {set({"listen", "survey"}), QStringLiteral("read_out_loud")},
        {set({"other"}), std::nullopt},
    };
    for (const auto& c : cases) {
        UserPersonalizationModel model;
        model.selectedUseCases = c.useCases;
        EXPECT_EQ(model.primaryUseCase(), c.path);
        EXPECT_EQ(model.includesDictation(), c.useCases.contains(QStringLiteral("dictate")));
    }
}

TEST(OnboardingFlowError, EachCaseHasItsStrategyAndKey)
{
    struct Case
    {
        OnboardingFlowError error;
        RecoveryStrategy strategy;
        const char* key;
    };
    const std::vector<Case> cases{
        {OnboardingFlowError::nodeNotFound(QStringLiteral("x")), RecoveryStrategy::skipToNext,
         "onboarding.error.nodeNotFound"},
        {OnboardingFlowError::phantomEvaluationFailed(QStringLiteral("p"), QStringLiteral("r")),
         RecoveryStrategy::skipToNext, "onboarding.error.phantomEvaluationFailed"},
        {OnboardingFlowError::graphLoadFailed(QStringLiteral("r")), RecoveryStrategy::useFallback,
         "onboarding.error.graphLoadFailed"},
        {OnboardingFlowError::decodingFailed(QStringLiteral("t"), QStringLiteral("r")), RecoveryStrategy::skipToNext,
         "onboarding.error.decodingFailed"},
        {OnboardingFlowError::circularReference(QStringLiteral("p")), RecoveryStrategy::abort,
         "onboarding.error.circularReference"},
        {OnboardingFlowError::readingServiceUnavailable(), RecoveryStrategy::continueWithoutAudio,
         "onboarding.error.readingServiceUnavailable"},
        {OnboardingFlowError::noInitialNode(), RecoveryStrategy::abort, "onboarding.error.noInitialNode"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.recoveryStrategy(), c.strategy) << c.key;
        EXPECT_EQ(c.error.localizationKey(), QLatin1String(c.key));
        // The shipped table has a text for every case.
        EXPECT_NE(c.error.localizedDescription(), c.error.localizationKey()) << c.key;
    }
    EXPECT_NE(OnboardingFlowError::defaultLocalizedDescription(), QStringLiteral("onboarding.error.default"));
    EXPECT_NE(OnboardingFlowError::nodeNotFound(QStringLiteral("a")),
              OnboardingFlowError::nodeNotFound(QStringLiteral("b")));
}

TEST(OnboardingAnalyticEvent, ReadableNamesAndExactRawValues)
{
    EXPECT_EQ(fdn::allCases<OnboardingAnalyticEvent>().size(), 32U);
    EXPECT_EQ(readableName(OnboardingAnalyticEvent::onboarding_started), QStringLiteral("Onboarding Started"));
    EXPECT_EQ(readableName(OnboardingAnalyticEvent::accessibility_verification_failed_after_relaunch),
              QStringLiteral("Accessibility Verification Failed After Relaunch"));
    EXPECT_EQ(readableName(OnboardingAnalyticEvent::allow_speech_recognition_access_clicked),
              QStringLiteral("Allow Speech Recognition Access Clicked"));
    EXPECT_EQ(fdn::fromRawValue<OnboardingAnalyticEvent>(u"voice_sample_played"),
              OnboardingAnalyticEvent::voice_sample_played);
    EXPECT_FALSE(fdn::fromRawValue<OnboardingAnalyticEvent>(u"Onboarding Started"));
    EXPECT_FALSE(fdn::fromRawValue<OnboardingAnalyticEvent>(u"ONBOARDING_STARTED"));
}

TEST(OnboardingAnalyticsContext, AddsTheBasePropertiesUnderTheCallersOwn)
{
    auto analytics = std::make_shared<testing::RecordingAnalyticsService>();
    auto box = std::make_shared<OnboardingPathBox>();
    const OnboardingAnalyticsContext context{analytics, QStringLiteral("mic"), QStringLiteral("microphone_test"),
                                             [box] { return box->path(); }};
    context.track(OnboardingAnalyticEvent::onboarding_button_clicked,
                  {{QStringLiteral("button_name"), QStringLiteral("next")}});
    box->setPath(QStringLiteral("both"));
    context.track(QStringLiteral("Microphone Tested"), {{QStringLiteral("screen_id"), QStringLiteral("override")}});
    ASSERT_EQ(analytics->events.size(), 2U);
    EXPECT_EQ(analytics->events[0],
              (OnboardingAnalyticsEvent{QStringLiteral("Onboarding Button Clicked"),
                                        {{QStringLiteral("screen_type"), QStringLiteral("microphone_test")},
                                         {QStringLiteral("node_id"), QStringLiteral("mic")},
                                         {QStringLiteral("screen_id"), QStringLiteral("mic")},
                                         {QStringLiteral("screen_name"), QStringLiteral("mic_check")},
                                         {QStringLiteral("button_name"), QStringLiteral("next")}}}));
    EXPECT_EQ(analytics->events[1].properties.value(QStringLiteral("screen_id")), QStringLiteral("override"));
    EXPECT_EQ(analytics->events[1].properties.value(QStringLiteral("node_id")), QStringLiteral("mic"));
    EXPECT_EQ(analytics->events[1].properties.value(QStringLiteral("onboarding_path")), QStringLiteral("both"));

    const OnboardingAnalyticsContext unknown{analytics, QStringLiteral("x"), QStringLiteral("lobby"), {}};
    unknown.track(QStringLiteral("Event"));
    EXPECT_FALSE(analytics->events.back().properties.contains(QStringLiteral("screen_name")));
    EXPECT_FALSE(analytics->events.back().properties.contains(QStringLiteral("onboarding_path")));
    const OnboardingAnalyticsContext nameless{analytics, QStringLiteral("p"), QStringLiteral("permissions"), {}};
    nameless.track(QStringLiteral("Event"));
    EXPECT_FALSE(analytics->events.back().properties.contains(QStringLiteral("screen_name")));
}

TEST(OnboardingServiceTypes, EqualityAndDerivedValues)
{
    EXPECT_EQ(OnboardingAuthMethod::signUp(QStringLiteral("a@b.c"), QStringLiteral("pw")).inProgressMethod(),
              OnboardingAuthInProgressMethod::email);
    EXPECT_EQ(OnboardingAuthMethod::email({}, {}).inProgressMethod(), OnboardingAuthInProgressMethod::email);
    EXPECT_EQ(OnboardingAuthMethod::apple().inProgressMethod(), OnboardingAuthInProgressMethod::apple);
    EXPECT_EQ(OnboardingAuthMethod::google().inProgressMethod(), OnboardingAuthInProgressMethod::google);
    EXPECT_EQ(OnboardingAuthenticationState::idle(), OnboardingAuthenticationState::idle());
    EXPECT_NE(OnboardingAuthenticationState::running(OnboardingAuthInProgressMethod::apple),
              OnboardingAuthenticationState::running(OnboardingAuthInProgressMethod::google));
    EXPECT_NE(OnboardingLanguageSelection::storedCodes({}), OnboardingLanguageSelection::unset());
    OnboardingVoice voice{QStringLiteral("v"),
                          QStringLiteral("Ava"),
                          QLocale(QStringLiteral("en_US")),
                          QUrl(QStringLiteral("https://example.invalid/a.mp3")),
                          std::nullopt,
                          std::nullopt,
                          false};
    OnboardingVoice other = voice;
    other.previewURL = QUrl(QStringLiteral("https://example.invalid/b.mp3"));
    EXPECT_NE(voice, other);
    EXPECT_EQ(voice.id, other.id);
    EXPECT_EQ(qHash(voice), qHash(OnboardingVoice(voice)));
    EXPECT_EQ((OnboardingDictationState{OnboardingDictationState::Succeeded{QStringLiteral("hi")}}),
              (OnboardingDictationState{OnboardingDictationState::Succeeded{QStringLiteral("hi")}}));
    EXPECT_NE((OnboardingDictationState{OnboardingDictationState::Idle{}}),
              (OnboardingDictationState{OnboardingDictationState::Processing{}}));
}

} // namespace
} // namespace OnboardingFlow
