#include "Database/Listening/tests/listening_test_support.h"

#include <QCryptographicHash>

#include <limits>

namespace vorela::tests {
namespace {

const QUuid kSession = QUuid::fromString(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
const QString kSessionText = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");

class ListeningEventTrackerTest : public ::testing::Test
{
protected:
    RecordedEvents recorded;
    std::optional<QString> signedIn;
    ListeningEventTracker tracker{recorded.service, [this] { return signedIn; }};
    VoiceProperties ava = VoiceProperties::from(voice(QStringLiteral("ava")));
};

TEST_F(ListeningEventTrackerTest, EventOutsideSessionCarriesUndefinedContent)
{
    tracker.trackVoicePickerOpened(std::nullopt, ListeningActionSource::menuBar, ava, 1.0f);

    const auto event = recorded.last(QStringLiteral("Voice Picker Opened"));
    for (const char* key : {"session_id", "content_name", "content_hostname", "website_hostname", "content_id",
                            "content_is_temporary", "content_category", "content_type", "content_import_method",
                            "content_uri", "content_language", "content_is_purchased", "content_is_shared", "parents"})
        EXPECT_EQ(event[key], QStringLiteral("undefined")) << key;
    EXPECT_EQ(event["action_source"], QStringLiteral("menubar"));
    EXPECT_EQ(event["voice_slug"], QStringLiteral("ava"));
    EXPECT_EQ(event["voice_name"], QStringLiteral("ava name"));
    EXPECT_EQ(event["voice_locale"], QStringLiteral("en-US"));
    EXPECT_EQ(event["voice_provider"], QStringLiteral("vorela"));
    EXPECT_EQ(event["speed"], QStringLiteral("200"));
    EXPECT_EQ(event["speed_factor"], QStringLiteral("1.0"));
}

TEST_F(ListeningEventTrackerTest, SessionContentDescribesEveryEventUntilFinished)
{
    tracker.trackListeningStarted(kSession, QStringLiteral("  hello\n"), QStringLiteral("TextEdit"),
                                  WebsiteAttribution{QStringLiteral("example.org"), std::nullopt}, ava, 1.25f);
    tracker.trackTextListened(kSession, ava, 5, 1, 1500, 0.5, TextListenedEndReason::voiceSelected, 1.25f);
    tracker.trackListeningFinished(kSession, VoiceProperties{}, 0.9f, 5, 1, 1500, 1.0, ListeningEndReason::exit);
    tracker.trackSubtitlesClosed(std::nullopt, ava, 1.0f);

    ASSERT_EQ(recorded.names(),
              (QStringList{QStringLiteral("Listening Started"), QStringLiteral("Text Listened"),
                           QStringLiteral("Listening Finished"), QStringLiteral("Subtitles Closed")}));
    const auto events = recorded.events();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(events[i]["session_id"], kSessionText);
        EXPECT_EQ(events[i]["content_name"], QStringLiteral("2cf24dba5fb0a30e"));
        EXPECT_EQ(events[i]["content_hostname"], QStringLiteral("TextEdit"));
        EXPECT_EQ(events[i]["website_hostname"], QStringLiteral("example.org"));
    }
    EXPECT_EQ(events[0]["speed"], QStringLiteral("1.25"));
    EXPECT_EQ(events[0]["speed_factor"], QStringLiteral("<missing>"));

    EXPECT_EQ(events[1]["characters"], QStringLiteral("5"));
    EXPECT_EQ(events[1]["words"], QStringLiteral("1"));
    EXPECT_EQ(events[1]["duration_ms"], QStringLiteral("1500"));
    EXPECT_EQ(events[1]["progress_fraction"], QStringLiteral("0.5000"));
    EXPECT_EQ(events[1]["end_reason"], QStringLiteral("voice_selected"));
    EXPECT_EQ(events[1]["speed"], QStringLiteral("250"));
    EXPECT_EQ(events[1]["speed_factor"], QStringLiteral("1.25"));

    EXPECT_EQ(events[2]["voice_slug_initial"], QStringLiteral("ava"));
    EXPECT_EQ(events[2]["voice_provider_initial"], QStringLiteral("vorela"));
    EXPECT_EQ(events[2]["voice_slug_final"], QStringLiteral("undefined"));
    EXPECT_EQ(events[2]["speed_initial"], QStringLiteral("1.25"));
    EXPECT_EQ(events[2]["speed_final"], QStringLiteral("0.9"));
    EXPECT_EQ(events[2]["completed_ratio"], QStringLiteral("1.0000"));
    EXPECT_EQ(events[2]["end_reason"], QStringLiteral("exit"));

    EXPECT_EQ(events[3]["content_name"], QStringLiteral("undefined"));
    EXPECT_FALSE(tracker.sessionContext().has_value());
}

TEST_F(ListeningEventTrackerTest, FinishedWithoutContextReportsUndefinedInitialValues)
{
    tracker.trackListeningFinished(kSession, ava, 1.0f, 0, 0, 0, 0.0, ListeningEndReason::error);

    const auto event = recorded.last(QStringLiteral("Listening Finished"));
    for (const char* key : {"voice_slug_initial", "voice_name_initial", "voice_locale_initial",
                            "voice_provider_initial", "speed_initial", "content_name"})
        EXPECT_EQ(event[key], QStringLiteral("undefined")) << key;
    EXPECT_EQ(event["voice_slug_final"], QStringLiteral("ava"));
    EXPECT_EQ(event["session_id"], kSessionText);
}

TEST_F(ListeningEventTrackerTest, WebsiteHostGoesOnlyToTheAccountThatStartedTheReading)
{
    struct Case
    {
        std::optional<QString> owner;
        std::optional<QString> signedInNow;
        QString expected;
    };
    const QString host = QStringLiteral("news.example");
    const QString undefined = QStringLiteral("undefined");
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt, host},
        {QStringLiteral("u1"), QStringLiteral("u1"), host},
        {QStringLiteral("u1"), QStringLiteral("u2"), undefined},
        {QStringLiteral("u1"), std::nullopt, undefined},
        {std::nullopt, QStringLiteral("u1"), undefined},
    };
    for (const Case& c : cases) {
        signedIn = c.owner;
        tracker.trackListeningStarted(kSession, QStringLiteral("text"), QStringLiteral("app"),
                                      WebsiteAttribution{host, c.owner}, ava, 1.0f);
        signedIn = c.signedInNow;
        tracker.trackSubtitlesModeChanged(kSession, ava, QStringLiteral("on"), 1.0f);
        const auto event = recorded.last(QStringLiteral("Subtitles Mode Changed"));
        EXPECT_EQ(event["website_hostname"], c.expected) << c.owner.value_or(QStringLiteral("-")).toStdString() << " / "
                                                         << c.signedInNow.value_or(QStringLiteral("-")).toStdString();
        EXPECT_EQ(event["status"], QStringLiteral("on"));
    }
}

TEST(ListeningEventTrackerTexts, ContentFingerprint)
{
    EXPECT_EQ(ListeningEventTracker::contentFingerprint(QStringLiteral("hello")), QStringLiteral("2cf24dba5fb0a30e"));
    EXPECT_EQ(ListeningEventTracker::contentFingerprint(QStringLiteral("\n\t hello \r\n")),
              QStringLiteral("2cf24dba5fb0a30e"));
    EXPECT_EQ(ListeningEventTracker::contentFingerprint(QStringLiteral(" \n\t\u00a0\u3000")),
              QStringLiteral("undefined"));
    EXPECT_EQ(ListeningEventTracker::contentFingerprint(QString()), QStringLiteral("undefined"));
    EXPECT_EQ(ListeningEventTracker::contentFingerprint(QStringLiteral("h\u00e9llo")).size(), 16);
    // A long reading's text, with characters of two, three and four UTF-8 bytes, against Qt's own
    // digest of its trimmed UTF-8.
    const QString body = QStringLiteral("Caf\u00e9 \u6f22\u5b57 \U0001F600 plain words. ").repeated(40000);
    const QByteArray reference = QCryptographicHash::hash(body.trimmed().toUtf8(), QCryptographicHash::Sha256);
    EXPECT_EQ(ListeningEventTracker::contentFingerprint(QStringLiteral("\n ") + body + QStringLiteral("\t")),
              QString::fromLatin1(reference.left(8).toHex()));
}

TEST(ListeningEventTrackerTexts, SpeedAndFractionForms)
{
    struct Case
    {
        float factor;
        const char* speed;
        const char* speedFactor;
    };
    for (const Case& c : {Case{1.0f, "200", "1.0"}, Case{1.25f, "250", "1.25"}, Case{0.9f, "180", "0.9"},
                          Case{2.0f, "400", "2.0"}, Case{1.1f, "220", "1.1"}, Case{0.1f, "20", "0.1"}}) {
        EXPECT_EQ(ListeningEventTracker::speedText(c.factor), QString::fromLatin1(c.speed)) << c.factor;
        EXPECT_EQ(ListeningEventTracker::speedFactorText(c.factor), QString::fromLatin1(c.speedFactor)) << c.factor;
    }
    // Out-of-range factors still give their text.
    const QString huge = ListeningEventTracker::speedText(1e30f);
    EXPECT_EQ(huge.size(), 33) << huge.toStdString();
    EXPECT_TRUE(huge.startsWith(QStringLiteral("2000000"))) << huge.toStdString();
    EXPECT_EQ(ListeningEventTracker::speedText(std::numeric_limits<float>::quiet_NaN()), QStringLiteral("undefined"));
    EXPECT_EQ(ListeningEventTracker::speedFactorText(std::numeric_limits<float>::infinity()),
              QStringLiteral("undefined"));

    EXPECT_EQ(ListeningEventTracker::fractionText(0.5), QStringLiteral("0.5000"));
    EXPECT_EQ(ListeningEventTracker::fractionText(1.0), QStringLiteral("1.0000"));
    EXPECT_EQ(ListeningEventTracker::fractionText(0.0), QStringLiteral("0.0000"));
    EXPECT_EQ(ListeningEventTracker::fractionText(1.0 / 3.0), QStringLiteral("0.3333"));
}

TEST_F(ListeningEventTrackerTest, SelectionsCarryOnboardingOnlyWhileADemoRuns)
{
    const VoiceProperties leo = VoiceProperties::from(voice(QStringLiteral("leo")));
    tracker.trackVoiceSelected(std::nullopt, ava, leo, 1.0f,
                               OnboardingDemoContext{QStringLiteral("listen"), std::nullopt});
    tracker.trackSpeedSelected(kSession, ava, 1.0f, 1.5f, std::nullopt);

    const auto voiceSelected = recorded.last(QStringLiteral("Voice Selected"));
    EXPECT_EQ(voiceSelected["previous_voice_slug"], QStringLiteral("ava"));
    EXPECT_EQ(voiceSelected["new_voice_slug"], QStringLiteral("leo"));
    EXPECT_EQ(voiceSelected["new_voice_name"], QStringLiteral("leo name"));
    EXPECT_EQ(voiceSelected["voice_slug"], QStringLiteral("<missing>"));
    EXPECT_EQ(voiceSelected["is_onboarding"], QStringLiteral("true"));
    EXPECT_EQ(voiceSelected["onboarding_path"], QStringLiteral("listen"));
    EXPECT_EQ(voiceSelected["demo_app"], QStringLiteral("<missing>"));
    EXPECT_EQ(voiceSelected["session_id"], QStringLiteral("undefined"));

    const auto speedSelected = recorded.last(QStringLiteral("Speed Selected"));
    EXPECT_EQ(speedSelected["previous_speed"], QStringLiteral("200"));
    EXPECT_EQ(speedSelected["previous_speed_factor"], QStringLiteral("1.0"));
    EXPECT_EQ(speedSelected["new_speed"], QStringLiteral("300"));
    EXPECT_EQ(speedSelected["new_speed_factor"], QStringLiteral("1.5"));
    EXPECT_EQ(speedSelected["auto_increase"], QStringLiteral("false"));
    EXPECT_EQ(speedSelected["is_onboarding"], QStringLiteral("<missing>"));
}

TEST_F(ListeningEventTrackerTest, ControlAndSettingEventsHaveNoSessionKeys)
{
    tracker.trackListeningStarted(kSession, QStringLiteral("text"), QStringLiteral("app"), std::nullopt, ava, 1.0f);
    tracker.trackPlayPauseControl(PlayPauseControlType::controlCenter, PlayPauseControlMode::pause);
    tracker.trackSettingChanged(QStringLiteral("subtitles_enabled"), QStringLiteral("false"), QStringLiteral("true"));

    const auto play = recorded.last(QStringLiteral("Play Button Clicked"));
    EXPECT_EQ(play["type"], QStringLiteral("control_center"));
    EXPECT_EQ(play["mode"], QStringLiteral("pause"));
    EXPECT_EQ(play["session_id"], QStringLiteral("<missing>"));
    const auto setting = recorded.last(QStringLiteral("Listening Settings Changed"));
    EXPECT_EQ(setting["setting_name"], QStringLiteral("subtitles_enabled"));
    EXPECT_EQ(setting["previous_value"], QStringLiteral("false"));
    EXPECT_EQ(setting["current_value"], QStringLiteral("true"));
    EXPECT_EQ(setting["content_name"], QStringLiteral("<missing>"));
}

TEST(ListeningEndReasonTest, RawValuesRoundTrip)
{
    for (const auto reason : {ListeningEndReason::stop, ListeningEndReason::pause, ListeningEndReason::completed,
                              ListeningEndReason::exit, ListeningEndReason::error})
        EXPECT_EQ(listeningEndReason(rawValue(reason)), reason);
    EXPECT_EQ(listeningEndReason(QStringLiteral("Stop")), std::nullopt);
    EXPECT_EQ(analyticsText(ListeningActionSource::miniPlayer), QStringLiteral("miniplayer"));
    EXPECT_EQ(analyticsText(TextListenedEndReason::speedSelected), QStringLiteral("speed_selected"));
}

} // namespace
} // namespace vorela::tests
