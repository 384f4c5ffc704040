// The listening states' initial values and change notices, the voice option's derived members,
// the engine and screenshot raw values and the analytics vocabulary.
#include "TextToSpeechFlow/text_to_speech_flow_strings.h"
#include "TextToSpeechFlow/text_to_speech_services.h"
#include "TextToSpeechFlow/text_to_speech_settings_state.h"

#include "ShortcutsKit/testing/key_labels.h"

#include "Platform/Keyboard/testing/session_kinds.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace TextToSpeechFlow;
using ShortcutsKit::ShortcutSetting;

VoiceOption voice(QString id)
{
    VoiceOption option;
    option.id = std::move(id);
    option.name = QStringLiteral("Ava");
    option.languageCode = QStringLiteral("en");
    option.previewURL = QUrl(QStringLiteral("https://samples.example/ava.mp3"));
    return option;
}

TEST(TextToSpeechSettingsStateTest, FreshStateHoldsTheInitialValues)
{
    const TextToSpeechSettingsState state;
    EXPECT_FALSE(state.doubleTapOptionEnabled());
    for (const TextToSpeechField field : allTextToSpeechFields)
        EXPECT_EQ(state.shortcut(field), ShortcutSetting::empty()) << fdn::rawValue(field).toStdString();
    EXPECT_TRUE(state.featuredVoices().isEmpty());
    EXPECT_TRUE(state.defaultVoices().isEmpty());
    EXPECT_TRUE(state.freeVoices().isEmpty());
    EXPECT_EQ(state.selectedVoiceId(), QString());
    EXPECT_EQ(state.voicePickerOpenRequestID(), 0);
    EXPECT_EQ(state.voicePickerHandledOpenRequestID(), 0);
    EXPECT_EQ(state.voiceAvatarRevision(), 0);
    EXPECT_FALSE(state.voiceAvatarProvider());
    EXPECT_FALSE(state.voiceAvatarLoadHandler());
    EXPECT_EQ(state.availableSpeeds(),
              (QList<float>{0.4F, 0.6F, 0.8F, 1.0F, 1.2F, 1.5F, 2.0F, 2.5F, 3.0F, 3.5F, 4.0F, 4.5F}));
    EXPECT_EQ(state.currentSpeed(), 1.0F);
    EXPECT_EQ(state.ttsEngine(), TTSEngine::vorelaCloud);
    EXPECT_TRUE(state.showMiniPlayer());
    EXPECT_TRUE(state.showSubtitles());
    EXPECT_TRUE(state.hideMiniPlayer());
    EXPECT_EQ(state.autoHideDelay(), 5);
    EXPECT_TRUE(state.showPlayPauseInMenuBar());
    EXPECT_TRUE(state.showSpeedInMenuBar());
    EXPECT_TRUE(state.showSpeedAsWPM());
    EXPECT_FALSE(state.enqueueSelectedText());
    EXPECT_TRUE(state.saveListeningHistoryEnabled());
    EXPECT_TRUE(state.showLatencyTooltip());
    EXPECT_TRUE(state.showSpeedTooltip());
    EXPECT_EQ(state.screenshotMethod(), ScreenshotMethod::systemShortcut);
}

TEST(TextToSpeechSettingsStateTest, OnlyARealChangeNotifiesAndOnlyItsField)
{
    TextToSpeechSettingsState state;
    QSignalSpy speed(&state, &TextToSpeechSettingsState::currentSpeedChanged);
    QSignalSpy engine(&state, &TextToSpeechSettingsState::ttsEngineChanged);
    QSignalSpy speeds(&state, &TextToSpeechSettingsState::availableSpeedsChanged);

    state.setCurrentSpeed(1.0F);
    EXPECT_EQ(speed.count(), 0);
    state.setCurrentSpeed(1.5F);
    EXPECT_EQ(speed.count(), 1);
    EXPECT_EQ(engine.count(), 0);
    EXPECT_EQ(speeds.count(), 0);
    // NaN is never equal to itself: every write of it notifies.
    state.setCurrentSpeed(std::numeric_limits<float>::quiet_NaN());
    state.setCurrentSpeed(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(speed.count(), 3);
    state.setAvailableSpeeds(TextToSpeechSettingsState::defaultAvailableSpeeds());
    EXPECT_EQ(speeds.count(), 0);

    state.setTtsEngine(TTSEngine::localML);
    state.setTtsEngine(TTSEngine::localML);
    EXPECT_EQ(engine.count(), 1);
    // A raw value naming no engine leaves the engine as it is.
    state.setTtsEngineRaw(2);
    EXPECT_EQ(state.ttsEngine(), TTSEngine::localML);
    EXPECT_EQ(engine.count(), 1);
}

TEST(TextToSpeechSettingsStateTest, VoiceListsCompareElementByElement)
{
    TextToSpeechSettingsState state;
    QSignalSpy featured(&state, &TextToSpeechSettingsState::featuredVoicesChanged);
    state.setFeaturedVoices({voice("a"), voice("b")});
    ASSERT_EQ(featured.count(), 1);
    state.setFeaturedVoices({voice("a"), voice("b")});
    EXPECT_EQ(featured.count(), 1);
    QList<VoiceOption> changed{voice("a"), voice("b")};
    changed[1].hasVerifiedBadge = true;
    state.setFeaturedVoices(changed);
    EXPECT_EQ(featured.count(), 2);
    changed[0].previewURL.reset();
    state.setFeaturedVoices(changed);
    EXPECT_EQ(featured.count(), 3);
}

TEST(TextToSpeechSettingsStateTest, ShortcutsNotifyTheirOwnFieldAndClosuresNobody)
{
    TextToSpeechSettingsState state(ShortcutsKit::testing::usKeyLabels());
    QSignalSpy play(&state, &TextToSpeechSettingsState::playShortcutChanged);
    QSignalSpy pause(&state, &TextToSpeechSettingsState::pauseShortcutChanged);
    QSignalSpy any(&state, &TextToSpeechSettingsState::shortcutChanged);

    ShortcutSetting setting = ShortcutSetting::empty();
    setting.keyCombo = ShortcutsKit::KeyCombo::make(38, 0x4);
    state.setPlayShortcut(setting);
    state.setPlayShortcut(setting);
    EXPECT_EQ(play.count(), 1);
    EXPECT_EQ(pause.count(), 0);
    ASSERT_EQ(any.count(), 1);
    EXPECT_EQ(any.at(0).at(0).value<TextToSpeechField>(), TextToSpeechField::play);
    EXPECT_FALSE(state.playShortcutKeys().isEmpty());

    QSignalSpy revision(&state, &TextToSpeechSettingsState::voiceAvatarRevisionChanged);
    state.setVoiceAvatarProvider([](const QString&) { return std::optional<QImage>{}; });
    state.setVoiceAvatarLoadHandler([](const VoiceOption&) {});
    EXPECT_EQ(revision.count(), 0);
    // In place: always notifies.
    state.raiseVoiceAvatarRevision();
    state.raiseVoicePickerOpenRequestID();
    EXPECT_EQ(revision.count(), 1);
    EXPECT_EQ(state.voiceAvatarRevision(), 1);
    EXPECT_EQ(state.voicePickerOpenRequestID(), 1);
}

TEST(TextToSpeechSettingsStateTest, TheHeaderNamesThePlayKeysThatWorkInThisSessionOrTheCommandToBindThere)
{
    namespace session = Platform::Keyboard::testing;
    const session::ShownInSession cases[] = {
        {session::x11Session, {"Ctrl", "Alt", "A"}, {}},
        {session::kdeReboundSession, {"Shift", "Super", "A"}, {}},
        {session::gnomeSession,
         {},
         QStringLiteral("To listen, select text and run \u201cvorela --action read\u201d: bind it to a key in "
                        "Settings > Keyboard > Keyboard Shortcuts")},
    };
    ShortcutSetting play = ShortcutSetting::empty();
    play.keyCombo = ShortcutsKit::KeyCombo::make(0, 0x1800);
    for (const auto& c : cases) {
        const session::PlayedSession played(c.session, {{0, 0x1800}});
        TextToSpeechSettingsState state(ShortcutsKit::testing::usKeyLabels(), played.keyboard());
        state.setPlayShortcut(play);
        EXPECT_EQ(state.playShortcutKeys(), c.keys) << c.session.name;
        EXPECT_EQ(state.playShortcutBindText(), c.bind) << c.session.name;
    }
}

TEST(VoiceOptionTest, DetailTextFallsBackInOrder)
{
    VoiceOption option;
    option.languageCode = QStringLiteral("fr");
    EXPECT_EQ(option.detailText(), QStringLiteral("fr"));
    option.localeIdentifier = QStringLiteral("fr-CA");
    EXPECT_EQ(option.detailText(), QStringLiteral("fr-CA"));
    option.languageDisplayName = QStringLiteral("French");
    EXPECT_EQ(option.detailText(), QStringLiteral("French"));
    option.localeDisplayName = QStringLiteral("French (Canada)");
    EXPECT_EQ(option.detailText(), QStringLiteral("French (Canada)"));
    EXPECT_EQ(VoiceOption{}.detailText(), QString());
}

TEST(VoiceOptionTest, SystemVoicesAreAvailableLocallyAndEqualityCoversEveryField)
{
    VoiceOption option = voice("espeak-ng:en");
    EXPECT_FALSE(option.isAvailableLocally());
    option.isSystemVoice = true;
    EXPECT_TRUE(option.isAvailableLocally());
    option.isSystemVoice = false;
    option.supportsLocalVorela = true;
    EXPECT_TRUE(option.isAvailableLocally());

    const VoiceOption copy = option;
    EXPECT_EQ(copy, option);
    EXPECT_EQ(qHash(copy), qHash(option));
    VoiceOption other = option;
    other.avatarURL = QUrl(QStringLiteral("https://avatars.example/a.png"));
    EXPECT_NE(other, option);
}

TEST(TextToSpeechStatsStateTest, WordsPerMinuteNeedsAMinuteAndWords)
{
    struct Case
    {
        int words;
        double seconds;
        std::optional<int> expected;
    };
    const Case cases[] = {
        {1000, 59.9, std::nullopt},
        {0, 600, std::nullopt},
        {-5, 600, std::nullopt},
        {150, 60, 150},
        {301, 120, 151},
        {1, std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        // No value rather than an integer overflow.
        {std::numeric_limits<int>::max(), 60.0, std::nullopt},
    };
    for (const Case& c : cases) {
        TextToSpeechStatsState stats;
        stats.setTotalWords(c.words);
        stats.setTotalWallClockSeconds(c.seconds);
        EXPECT_EQ(stats.wordsPerMinute(), c.expected) << c.words << " words in " << c.seconds << " s";
    }
}

TEST(TextToSpeechFlowTypesTest, EnginesAndScreenshotMethodsByRawValue)
{
    EXPECT_EQ(engineFromRawValue(0), TTSEngine::vorelaCloud);
    EXPECT_EQ(engineFromRawValue(1), TTSEngine::localML);
    EXPECT_EQ(engineFromRawValue(2), std::nullopt);
    EXPECT_EQ(engineFromRawValue(-1), std::nullopt);
    EXPECT_EQ(analyticsValue(TTSEngine::vorelaCloud), QStringLiteral("vorela_cloud"));
    EXPECT_EQ(analyticsValue(TTSEngine::localML), QStringLiteral("local_ml"));
    EXPECT_EQ(fdn::fromRawValue<ScreenshotMethod>(u"screenRecording"), ScreenshotMethod::screenRecording);
    EXPECT_EQ(fdn::fromRawValue<ScreenshotMethod>(u"systemshortcut"), std::nullopt);
}

TEST(TextToSpeechFlowTypesTest, AnalyticsNamesAndSettingNames)
{
    EXPECT_EQ(analyticsName(TextToSpeechAnalyticsEvent::listening_statistics_opened),
              QStringLiteral("Listening Statistics Opened"));
    EXPECT_EQ(analyticsName(TextToSpeechAnalyticsEvent::text_listened), QStringLiteral("Text Listened"));
    EXPECT_EQ(analyticsName(TextToSpeechAnalyticsEvent::listening_history_cleared),
              QStringLiteral("Listening History Cleared"));
    EXPECT_EQ(fdn::rawValue(ListeningSettingName::showMiniplayer), QStringLiteral("show_miniplayer"));
    EXPECT_EQ(fdn::rawValue(ListeningSettingName::textToSpeechEngine), QStringLiteral("text_to_speech_engine"));
    EXPECT_EQ(fdn::fromRawValue<ListeningSettingName>(u"Show_Miniplayer"), std::nullopt);
    EXPECT_EQ(fdn::fromRawValue<ListeningSettingName>(u"save_listening_history"),
              ListeningSettingName::saveListeningHistory);
    EXPECT_EQ(fdn::fromRawValue<TextToSpeechAnalyticsEvent>(u"library_opened"),
              TextToSpeechAnalyticsEvent::library_opened);
}

TEST(TextToSpeechFlowTypesTest, EventAloneTracksAnEmptyPropertyMap)
{
    struct Recorder final : TextToSpeechAnalyticsService
    {
        using TextToSpeechAnalyticsService::track;
        void track(TextToSpeechAnalyticsEvent event, const AnalyticsProperties& properties) override
        {
            calls.push_back({event, properties});
        }
        std::vector<std::pair<TextToSpeechAnalyticsEvent, AnalyticsProperties>> calls;
    } recorder;
    recorder.track(TextToSpeechAnalyticsEvent::library_opened);
    ASSERT_EQ(recorder.calls.size(), 1U);
    EXPECT_EQ(recorder.calls[0].first, TextToSpeechAnalyticsEvent::library_opened);
    EXPECT_TRUE(recorder.calls[0].second.isEmpty());
}

TEST(TextToSpeechFlowStringsTest, TheTableIsCompiledIn)
{
    EXPECT_NE(ttsString(QStringLiteral("tts.hero.title")), QStringLiteral("tts.hero.title"));
    EXPECT_EQ(ttsFormat(QStringLiteral("tts.settings.clearHistory.subtitle %lld"), {QStringLiteral("12")}),
              QStringLiteral("12 sessions saved"));
}

} // namespace
