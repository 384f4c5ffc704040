// The listening page's view model against recording services, a fake sample fetch and output, and
// a recorder fed by the application's key monitor: previews, clearing the history, the library
// link, and recording shortcuts with conflicts and advisories.
#include "TextToSpeechFlow/text_to_speech_main_page_view_model.h"
#include "TextToSpeechFlow/tests/fake_sample_fetch.h"
#include "TextToSpeechFlow/tests/fake_text_to_speech_services.h"

#include "Platform/AudioOutput/fake_audio_output.h"
#include "ShortcutsKit/local_key_monitor.h"

#include "Foundation/testing/run.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using namespace TextToSpeechFlow;
using namespace TextToSpeechFlow::testing;
using namespace std::chrono_literals;
using ShortcutsKit::KeyCombo;
using State = VoicePreviewPlayer::State;

constexpr int kKey = 40;

VoiceOption voice(const QString& id, std::optional<QUrl> preview = std::nullopt)
{
    VoiceOption option;
    option.id = id;
    option.name = id.toUpper();
    option.languageCode = QStringLiteral("en");
    option.previewURL = std::move(preview);
    return option;
}

class TextToSpeechMainPageViewModelTest : public fdn::testing::FakeClockTest
{
protected:
    void SetUp() override
    {
        ShortcutsKit::ShortcutRecorderPlatform platform;
        platform.localMonitors = monitors;
        platform.clock = &clock;
        platform.modifierSnapshot = [] { return ShortcutsKit::EventModifierFlags(0); };
        TextToSpeechMainPageViewModel::Dependencies dependencies;
        dependencies.settingsState = state;
        dependencies.settingsService = settings;
        dependencies.shortcutService = shortcuts;
        dependencies.analyticsService = analytics;
        dependencies.recorder = std::make_shared<TextToSpeechMainPageViewModel::Recorder>(std::move(platform));
        VoicePreviewPlayer::Environment preview;
        preview.fetch = fetch.function();
        preview.output = [output = output] { return output; };
        preview.streamExecutor = &fdn::mainExecutor();
        dependencies.previewEnvironment = std::move(preview);
        dependencies.clock = &clock;
        vm = TextToSpeechMainPageViewModel::make(std::move(dependencies));
        vm->openURL = [this](const QUrl& url) { opened.push_back(url); };
        run();
    }

    void TearDown() override
    {
        vm.reset();
        run();
    }

    void run() { fdn::testing::runUntilIdle(); }

    // Command + `keyCode` while a field records, then everything that follows from it.
    void press(int keyCode)
    {
        monitors->deliver(
            {ShortcutsKit::LocalKeyEventType::keyDown, keyCode, ShortcutsKit::EventModifierFlag::command});
        run();
    }

    std::shared_ptr<ShortcutsKit::FakeLocalKeyMonitors> monitors =
        std::make_shared<ShortcutsKit::FakeLocalKeyMonitors>();
    std::shared_ptr<TextToSpeechSettingsState> state = std::make_shared<TextToSpeechSettingsState>();
    std::shared_ptr<FakeSettingsService> settings = std::make_shared<FakeSettingsService>();
    std::shared_ptr<FakeShortcutService> shortcuts = std::make_shared<FakeShortcutService>();
    std::shared_ptr<FakeAnalytics> analytics = std::make_shared<FakeAnalytics>();
    FakeFetch fetch;
    std::shared_ptr<Platform::FakeAudioOutput> output = std::make_shared<Platform::FakeAudioOutput>();
    std::vector<QUrl> opened;
    std::shared_ptr<TextToSpeechMainPageViewModel> vm;
    const QUrl sampleA{QStringLiteral("https://samples.example/a.mp3")};
    const QUrl sampleB{QStringLiteral("https://samples.example/b.mp3")};
};

TEST_F(TextToSpeechMainPageViewModelTest, CreationCallsNoServiceAndHoldsNothing)
{
    EXPECT_TRUE(settings->calls.isEmpty());
    EXPECT_TRUE(shortcuts->updates.empty());
    EXPECT_TRUE(shortcuts->recordingFlags.empty());
    EXPECT_FALSE(vm->historyCount());
    EXPECT_FALSE(vm->pendingHistoryScrollID());
    EXPECT_FALSE(vm->currentRecordingField());
    EXPECT_EQ(vm->voicePreviewPlayer().state(), State::idle());
}

TEST_F(TextToSpeechMainPageViewModelTest, TheSelectedVoiceIsTakenFromTheFirstListThatHasIt)
{
    VoiceOption featured = voice(QStringLiteral("a"), sampleA);
    featured.name = QStringLiteral("Featured A");
    state->setFeaturedVoices({featured});
    state->setDefaultVoices({voice(QStringLiteral("a")), voice(QStringLiteral("b"))});
    state->setSelectedVoiceId(QStringLiteral("a"));
    ASSERT_TRUE(vm->selectedVoice());
    EXPECT_EQ(vm->selectedVoice()->name, QStringLiteral("Featured A"));
    state->setSelectedVoiceId(QStringLiteral("A"));
    EXPECT_FALSE(vm->selectedVoice());
}

TEST_F(TextToSpeechMainPageViewModelTest, PreviewSelectedVoiceNeedsAVoiceWithASample)
{
    state->setDefaultVoices({voice(QStringLiteral("silent"))});
    state->setSelectedVoiceId(QStringLiteral("missing"));
    vm->previewSelectedVoice();
    state->setSelectedVoiceId(QStringLiteral("silent"));
    vm->previewSelectedVoice();
    run();
    EXPECT_TRUE(settings->calls.isEmpty());
    EXPECT_TRUE(fetch.requests.empty());
}

TEST_F(TextToSpeechMainPageViewModelTest, TogglingAPreviewPausesReadingAndTogglingItAgainStopsIt)
{
    state->setCurrentSpeed(1.5F);
    vm->togglePreview(QStringLiteral("a"), sampleA);
    EXPECT_EQ(settings->calls, QStringList{QStringLiteral("pauseActivePlayback")});
    EXPECT_EQ(vm->voicePreviewPlayer().state(), State::buffering(QStringLiteral("a")));
    EXPECT_EQ(vm->voicePreviewPlayer().currentRate(), 1.5F);
    run();

    // Same voice while buffering: stopped, reading left alone.
    vm->togglePreview(QStringLiteral("a"), sampleA);
    EXPECT_EQ(vm->voicePreviewPlayer().state(), State::idle());
    EXPECT_EQ(settings->calls.size(), 1);

    vm->togglePreview(QStringLiteral("a"), sampleA);
    run();
    vm->togglePreview(QStringLiteral("b"), sampleB);
    EXPECT_EQ(settings->calls.size(), 3);
    EXPECT_EQ(vm->voicePreviewPlayer().state(), State::buffering(QStringLiteral("b")));
}

TEST_F(TextToSpeechMainPageViewModelTest, ClearingSendsTheNotedCountAndReloadsIt)
{
    struct Case
    {
        std::optional<int> held;
        const char* sent;
    };
    for (const Case& c : {Case{std::nullopt, "0"}, Case{12, "12"}}) {
        analytics->events.clear();
        vm->setHistoryCount(c.held);
        settings->count = 5;
        fdn::testing::runTask(vm->clearHistory());
        ASSERT_EQ(analytics->events.size(), 1U);
        EXPECT_EQ(analytics->events[0].event, TextToSpeechAnalyticsEvent::listening_history_cleared);
        EXPECT_EQ(analytics->events[0].properties,
                  (AnalyticsProperties{{QStringLiteral("session_count"), QString::fromLatin1(c.sent)}}));
        // The fake's count after clearing.
        EXPECT_EQ(vm->historyCount(), 0);
    }
    EXPECT_EQ(settings->calls.mid(settings->calls.size() - 2),
              (QStringList{QStringLiteral("clearAllHistory"), QStringLiteral("historyCount")}));
}

TEST_F(TextToSpeechMainPageViewModelTest, TheLibraryOpensWithItsEventAndTheBadgeEndsOnItsDate)
{
    EXPECT_EQ(TextToSpeechMainPageViewModel::libraryPageURL(QStringLiteral("app.vorela.com")),
              QUrl(QStringLiteral("https://app.vorela.com/library")));
    for (const QString& bad :
         {QString(), QStringLiteral("https://app.vorela.com"), QStringLiteral("app.vorela.com/x"),
          QStringLiteral("app vorela"), QStringLiteral("evil.com@app"), QStringLiteral("app.vorela.com:8080")})
        EXPECT_FALSE(TextToSpeechMainPageViewModel::libraryPageURL(bad)) << bad.toStdString();

    vm->openLibrary();
    ASSERT_EQ(opened.size(), 1U);
    EXPECT_EQ(opened[0].path(), QStringLiteral("/library"));
    EXPECT_EQ(opened[0].scheme(), QStringLiteral("https"));
    ASSERT_EQ(analytics->events.size(), 1U);
    EXPECT_EQ(analytics->events[0].event, TextToSpeechAnalyticsEvent::library_opened);
    EXPECT_TRUE(analytics->events[0].properties.isEmpty());

    const QDateTime end = QDateTime(QDate(2026, 9, 2), QTime(0, 0), Qt::UTC);
    vm->now = [end] { return end.addSecs(-1); };
    EXPECT_TRUE(vm->showsLibraryBadge());
    vm->now = [end] { return end; };
    EXPECT_FALSE(vm->showsLibraryBadge());
}

TEST_F(TextToSpeechMainPageViewModelTest, ARecordedComboIsSavedIntoItsFieldOnly)
{
    vm->startRecording(TextToSpeechField::pause);
    EXPECT_EQ(vm->currentRecordingField(), TextToSpeechField::pause);
    EXPECT_EQ(shortcuts->recordingFlags, std::vector<bool>{true});
    press(kKey);
    ASSERT_EQ(shortcuts->updates.size(), 1U);
    EXPECT_EQ(shortcuts->updates[0].field, TextToSpeechField::pause);
    EXPECT_EQ(state->pauseShortcut().keyCombo->keyCode(), kKey);
    EXPECT_EQ(state->pauseShortcut().activationType, ShortcutsKit::ShortcutActivationType::tap);
    EXPECT_TRUE(state->playShortcut().keyCombo->isEmpty());
    EXPECT_FALSE(vm->currentRecordingField());
    EXPECT_FALSE(vm->shortcutAdvisory());
    EXPECT_EQ(shortcuts->recordingFlags.back(), false);
}

TEST_F(TextToSpeechMainPageViewModelTest, ARefusedComboKeepsTheStateShowsTheConflictAndRecordsAgain)
{
    shortcuts->answers = {Answer::advise};
    vm->startRecording(TextToSpeechField::play);
    press(kKey);
    ASSERT_TRUE(vm->shortcutAdvisory());

    shortcuts->answers = {Answer::refuse};
    vm->startRecording(TextToSpeechField::forward);
    EXPECT_FALSE(vm->shortcutAdvisory());
    press(kKey + 1);
    ASSERT_TRUE(vm->shortcutConflict());
    EXPECT_EQ(vm->shortcutConflict()->field(), TextToSpeechField::forward);
    EXPECT_FALSE(vm->shortcutAdvisory());
    EXPECT_TRUE(state->forwardShortcut().keyCombo->isEmpty());
    EXPECT_EQ(vm->currentRecordingField(), TextToSpeechField::forward);
    EXPECT_TRUE(vm->recorder().isRecording());
    EXPECT_FALSE(vm->shortcutMessage().isEmpty());
}

TEST_F(TextToSpeechMainPageViewModelTest, AnAdvisoryLastsFiveSecondsUnlessRecordingStartsAgain)
{
    shortcuts->answers = {Answer::advise};
    vm->startRecording(TextToSpeechField::play);
    press(kKey);
    ASSERT_TRUE(vm->shortcutAdvisory());
    clock.advance(4900ms);
    run();
    EXPECT_TRUE(vm->shortcutAdvisory());
    clock.advance(200ms);
    run();
    EXPECT_FALSE(vm->shortcutAdvisory());

    shortcuts->answers = {Answer::advise};
    vm->startRecording(TextToSpeechField::play);
    press(kKey + 2);
    ASSERT_TRUE(vm->shortcutAdvisory());
    vm->startRecording(TextToSpeechField::pause);
    EXPECT_FALSE(vm->shortcutAdvisory());
    EXPECT_FALSE(vm->hasTransientAdvisoryTask());
    clock.advance(6s);
    run();
    EXPECT_FALSE(vm->shortcutAdvisory());
    EXPECT_EQ(vm->currentRecordingField(), TextToSpeechField::pause);
}

TEST_F(TextToSpeechMainPageViewModelTest, StopRecordingClearsTheMessagesAndEndsTheRecordingFlag)
{
    shortcuts->answers = {Answer::refuse};
    vm->startRecording(TextToSpeechField::screenshot);
    press(kKey);
    ASSERT_TRUE(vm->shortcutConflict());
    vm->stopRecording();
    EXPECT_FALSE(vm->shortcutConflict());
    EXPECT_FALSE(vm->currentRecordingField());
    EXPECT_FALSE(vm->recorder().isRecording());
    EXPECT_EQ(shortcuts->recordingFlags.back(), false);
    // Nothing recording: still harmless.
    vm->stopRecording();
    EXPECT_FALSE(vm->recorder().isRecording());
}

TEST_F(TextToSpeechMainPageViewModelTest, ReleasingTheViewModelWhileRecordingEndsTheRecordingFlag)
{
    vm->startRecording(TextToSpeechField::backward);
    ASSERT_EQ(shortcuts->recordingFlags.back(), true);
    vm.reset();
    run();
    EXPECT_EQ(shortcuts->recordingFlags.back(), false);
}

TEST_F(TextToSpeechMainPageViewModelTest, TheScrollRequestNotifiesOnChangeOnly)
{
    QSignalSpy changes(vm.get(), &TextToSpeechMainPageViewModel::pendingHistoryScrollIDChanged);
    const QUuid id = QUuid::createUuid();
    vm->setPendingHistoryScrollID(id);
    vm->setPendingHistoryScrollID(id);
    EXPECT_EQ(changes.count(), 1);
    vm->consumePendingHistoryScroll();
    EXPECT_FALSE(vm->pendingHistoryScrollID());
    EXPECT_EQ(changes.count(), 2);
}

} // namespace
