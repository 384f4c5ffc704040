// The listening settings rows' reactions: change handlers while on screen, guarded setters,
// the hide-after clamp, the speeds offered, the voice picker's callbacks and the history count.
#include "TextToSpeechFlow/text_to_speech_settings_section_model.h"
#include "TextToSpeechFlow/tests/fake_sample_fetch.h"
#include "TextToSpeechFlow/tests/fake_text_to_speech_services.h"

#include "Platform/AudioOutput/fake_audio_output.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace {

using namespace TextToSpeechFlow;
using namespace TextToSpeechFlow::testing;
using State = VoicePreviewPlayer::State;

class TextToSpeechSettingsSectionModelTest : public ::testing::Test
{
protected:
    TextToSpeechSettingsSectionModelTest()
    {
        TextToSpeechMainPageViewModel::Dependencies dependencies;
        dependencies.settingsState = state;
        dependencies.settingsService = settings;
        dependencies.shortcutService = std::make_shared<FakeShortcutService>();
        dependencies.analyticsService = std::make_shared<FakeAnalytics>();
        VoicePreviewPlayer::Environment preview;
        preview.fetch = fetch.function();
        preview.output = [] { return std::make_shared<Platform::FakeAudioOutput>(); };
        preview.streamExecutor = &fdn::mainExecutor();
        dependencies.previewEnvironment = std::move(preview);
        vm = TextToSpeechMainPageViewModel::make(std::move(dependencies));
        section = std::make_unique<TextToSpeechSettingsSectionModel>(vm);
        section->setActive(true);
        run();
        settings->calls.clear();
    }
    ~TextToSpeechSettingsSectionModelTest() override
    {
        section.reset();
        vm.reset();
        run();
    }

    static void run() { fdn::testing::runUntilIdle(); }

    std::shared_ptr<TextToSpeechSettingsState> state = std::make_shared<TextToSpeechSettingsState>();
    std::shared_ptr<FakeSettingsService> settings = std::make_shared<FakeSettingsService>();
    FakeFetch fetch;
    std::shared_ptr<TextToSpeechMainPageViewModel> vm;
    std::unique_ptr<TextToSpeechSettingsSectionModel> section;
};

TEST_F(TextToSpeechSettingsSectionModelTest, ComingOnScreenLoadsTheHistoryCount)
{
    section->setActive(false);
    settings->count = 3;
    section->setActive(true);
    run();
    EXPECT_EQ(vm->historyCount(), 3);
    EXPECT_EQ(settings->calls, QStringList{QStringLiteral("historyCount")});
}

TEST_F(TextToSpeechSettingsSectionModelTest, SwitchesArePersistedAndReportedWithTheirOldValues)
{
    state->setEnqueueSelectedText(true);
    state->setShowMiniPlayer(false);
    state->setHideMiniPlayer(false);
    run();
    // Reports at once; the persisting tasks run afterwards, in start order.
    EXPECT_EQ(settings->calls,
              (QStringList{QStringLiteral("trackSettingChanged(show_miniplayer,true,false)"),
                           QStringLiteral("trackSettingChanged(hide_miniplayer,true,false)"),
                           QStringLiteral("setEnqueueSelectedText(true)"), QStringLiteral("setShowMiniPlayer(false)"),
                           QStringLiteral("setHideMiniPlayer(false)")}));
}

TEST_F(TextToSpeechSettingsSectionModelTest, OffScreenChangesRunNoHandler)
{
    section->setActive(false);
    state->setShowMiniPlayer(false);
    state->setCurrentSpeed(2.0F);
    run();
    EXPECT_TRUE(settings->calls.isEmpty());
}

TEST_F(TextToSpeechSettingsSectionModelTest, AnOutOfRangeDelayIsClampedReportedAndPersistedTwice)
{
    struct Case
    {
        int typed;
        int kept;
    };
    for (const Case c : {Case{0, 1}, Case{75, 60}}) {
        state->setAutoHideDelay(5);
        run();
        settings->calls.clear();
        state->setAutoHideDelay(c.typed);
        run();
        EXPECT_EQ(state->autoHideDelay(), c.kept);
        const QString kept = QString::number(c.kept);
        EXPECT_EQ(settings->calls,
                  (QStringList{QStringLiteral("trackSettingChanged(hide_after,5,%1)").arg(kept),
                               QStringLiteral("trackSettingChanged(hide_after,%1,%2)").arg(c.typed).arg(kept),
                               QStringLiteral("setAutoHideDelay(%1)").arg(kept),
                               QStringLiteral("setAutoHideDelay(%1)").arg(kept)}))
            << c.typed;
    }
}

TEST_F(TextToSpeechSettingsSectionModelTest, ASpeedWrittenByTheApplicationIsPersistedAndThePreviewFollows)
{
    vm->togglePreview(QStringLiteral("a"), QUrl(QStringLiteral("https://samples.example/a.mp3")));
    run();
    settings->calls.clear();
    state->setCurrentSpeed(2.0F);
    run();
    EXPECT_EQ(settings->calls, QStringList{QStringLiteral("setSpeed(2)")});
    EXPECT_EQ(vm->voicePreviewPlayer().currentRate(), 2.0F);
    // The preview restarted at the new rate.
    EXPECT_EQ(fetch.requests.size(), 2U);
}

TEST_F(TextToSpeechSettingsSectionModelTest, GuardedSettersIgnoreAnEqualValueAndReportBeforeWriting)
{
    section->chooseEngine(0);
    section->chooseShowSubtitles(true);
    section->chooseSaveHistory(true);
    section->chooseEngine(7);
    run();
    EXPECT_TRUE(settings->calls.isEmpty());

    QStringList callsWhenWritten;
    QObject::connect(state.get(), &TextToSpeechSettingsState::showSubtitlesChanged,
                     [&] { callsWhenWritten = settings->calls; });
    section->chooseShowSubtitles(false);
    EXPECT_EQ(callsWhenWritten, QStringList{QStringLiteral("trackSubtitlesModeChanged(off)")});
    section->chooseEngine(1);
    section->chooseSaveHistory(false);
    run();
    EXPECT_EQ(state->ttsEngine(), TTSEngine::localML);
    EXPECT_FALSE(state->saveListeningHistoryEnabled());
    EXPECT_EQ(settings->calls,
              (QStringList{QStringLiteral("trackSubtitlesModeChanged(off)"),
                           QStringLiteral("trackSettingChanged(text_to_speech_engine,vorela_cloud,local_ml)"),
                           QStringLiteral("trackSettingChanged(save_listening_history,true,false)"),
                           QStringLiteral("setShowSubtitles(false)"), QStringLiteral("setEngine(local_ml)"),
                           QStringLiteral("setSaveListeningHistoryEnabled(false)")}));
}

TEST_F(TextToSpeechSettingsSectionModelTest, ChoosingAVoiceStopsThePreviewBeforeTheStateChanges)
{
    vm->togglePreview(QStringLiteral("a"), QUrl(QStringLiteral("https://samples.example/a.mp3")));
    State whenWritten = State::buffering(QStringLiteral("unset"));
    QObject::connect(state.get(), &TextToSpeechSettingsState::selectedVoiceIdChanged,
                     [&] { whenWritten = vm->voicePreviewPlayer().state(); });
    section->selectVoice(QStringLiteral("b"));
    run();
    EXPECT_EQ(whenWritten, State::idle());
    EXPECT_EQ(state->selectedVoiceId(), QStringLiteral("b"));
    EXPECT_EQ(settings->calls.back(), QStringLiteral("selectVoice(b)"));

    section->openRequestHandled(4);
    EXPECT_EQ(state->voicePickerHandledOpenRequestID(), 4);
}

TEST_F(TextToSpeechSettingsSectionModelTest, ThePreviewButtonFollowsTheSelectedVoicesPreview)
{
    VoiceOption withSample;
    withSample.id = QStringLiteral("a");
    withSample.previewURL = QUrl(QStringLiteral("https://samples.example/a.mp3"));
    VoiceOption silent;
    silent.id = QStringLiteral("s");
    state->setDefaultVoices({withSample, silent});
    state->setSelectedVoiceId(QStringLiteral("s"));
    EXPECT_EQ(section->previewButtonState(), QString());
    state->setSelectedVoiceId(QStringLiteral("missing"));
    EXPECT_EQ(section->previewButtonState(), QString());
    state->setSelectedVoiceId(QStringLiteral("a"));
    EXPECT_EQ(section->previewButtonState(), QStringLiteral("idle"));
    vm->previewSelectedVoice();
    EXPECT_EQ(section->previewButtonState(), QStringLiteral("buffering"));
    run();
    fetch.answer(0, toneWav());
    EXPECT_EQ(section->previewButtonState(), QStringLiteral("playing"));
    vm->togglePreview(QStringLiteral("other"), QUrl(QStringLiteral("https://samples.example/o.mp3")));
    EXPECT_EQ(section->previewButtonState(), QStringLiteral("idle"));
}

TEST_F(TextToSpeechSettingsSectionModelTest, TheSpeedsOfferTheCurrentOneInItsPlace)
{
    state->setAvailableSpeeds({1.0F, 1.1F, 1.2F});
    state->setCurrentSpeed(1.15F);
    state->setShowSpeedAsWPM(false);
    EXPECT_EQ(section->displaySpeeds(), (QList<float>{1.0F, 1.1F, 1.15F, 1.2F}));
    EXPECT_EQ(section->speedTitles().size(), 4);
    state->setShowSpeedAsWPM(true);
    EXPECT_EQ(section->speedTitles().at(2), QStringLiteral("230 WPM"));
}

} // namespace
