// The voice picker's open and close rules, open requests, selection, rows and focus moves, over
// recording services and a fake clock.
#include "TextToSpeechFlow/text_to_speech_flow.h"
#include "TextToSpeechFlow/text_to_speech_flow_strings.h"
#include "TextToSpeechFlow/tests/fake_text_to_speech_services.h"
#include "TextToSpeechFlow/voice_picker_button_model.h"

#include "Platform/AudioOutput/fake_audio_output.h"

#include "Foundation/testing/run.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using namespace TextToSpeechFlow;
using namespace TextToSpeechFlow::testing;
using namespace std::chrono_literals;
using Row = VoicePickerButtonModel::Row;

VoiceOption voice(const QString& id, const QString& language, bool system = false, bool local = false)
{
    VoiceOption option;
    option.id = id;
    option.name = id;
    option.languageCode = language;
    option.isSystemVoice = system;
    option.supportsLocalVorela = local;
    option.previewURL = QUrl(QStringLiteral("https://samples.example/") + id + QStringLiteral(".mp3"));
    return option;
}

VoiceLocaleServices fixedLocale()
{
    VoiceLocaleServices services = VoiceLocaleServices::system();
    services.preferredLanguages = [] { return QStringList{QStringLiteral("en")}; };
    services.currentLocale = [] { return QStringLiteral("en_US"); };
    return services;
}

class VoicePickerButtonModelTest : public fdn::testing::FakeClockTest
{
protected:
    void SetUp() override
    {
        TextToSpeechMainPageViewModel::Dependencies dependencies;
        dependencies.settingsState = state;
        dependencies.settingsService = settings;
        dependencies.shortcutService = std::make_shared<FakeShortcutService>();
        dependencies.analyticsService = std::make_shared<FakeAnalytics>();
        VoicePreviewPlayer::Environment preview;
        preview.fetch = [](QUrl, std::stop_token) -> QCoro::Task<QByteArray> { co_return QByteArray(); };
        preview.output = [] { return std::make_shared<Platform::FakeAudioOutput>(); };
        preview.streamExecutor = &fdn::mainExecutor();
        dependencies.previewEnvironment = std::move(preview);
        vm = TextToSpeechMainPageViewModel::make(std::move(dependencies));
        section = std::make_unique<TextToSpeechSettingsSectionModel>(vm);
        picker = std::make_unique<VoicePickerButtonModel>(vm, *section, locale, &clock);
        state->setFeaturedVoices({voice(QStringLiteral("star"), QStringLiteral("en"))});
        state->setDefaultVoices({voice(QStringLiteral("star"), QStringLiteral("en")),
                                 voice(QStringLiteral("ava"), QStringLiteral("en")),
                                 voice(QStringLiteral("espeak-ng:en"), QStringLiteral("en"), true),
                                 voice(QStringLiteral("lea"), QStringLiteral("fr"))});
        state->setFreeVoices({voice(QStringLiteral("ondevice"), QStringLiteral("en"), false, true)});
    }
    void TearDown() override
    {
        picker.reset();
        section.reset();
        vm.reset();
        fdn::testing::runUntilIdle();
    }

    QStringList rowTexts() const
    {
        QStringList texts;
        for (const Row& row : picker->rows())
            texts << (row.section + QStringLiteral(":")
                      + (row.kind == Row::Kind::voice ? row.voice->id : QStringLiteral("--")));
        return texts;
    }

    VoiceLocaleServices locale = fixedLocale();
    std::shared_ptr<TextToSpeechSettingsState> state = std::make_shared<TextToSpeechSettingsState>();
    std::shared_ptr<FakeSettingsService> settings = std::make_shared<FakeSettingsService>();
    std::shared_ptr<TextToSpeechMainPageViewModel> vm;
    std::unique_ptr<TextToSpeechSettingsSectionModel> section;
    std::unique_ptr<VoicePickerButtonModel> picker;
};

TEST_F(VoicePickerButtonModelTest, RowsExistOnlyWhileOpenFeaturedFirstThenSectionsWithTheDivider)
{
    EXPECT_EQ(picker->rowCount(), 0);
    picker->clickChip();
    EXPECT_TRUE(picker->isOpen());
    EXPECT_EQ(settings->calls, QStringList{QStringLiteral("voicePickerOpened")});
    EXPECT_EQ(rowTexts(),
              (QStringList{"Featured:star", "English (3):ava", "English (3):ondevice", "English (3):--",
                           "English (3):espeak-ng:en", "French (1):lea"}));
    picker->clickChip();
    EXPECT_FALSE(picker->isOpen());
    EXPECT_EQ(picker->rowCount(), 0);
}

TEST_F(VoicePickerButtonModelTest, SearchingListsMatchesInSectionsAndEveryCloseEmptiesIt)
{
    picker->clickChip();
    picker->setSearchText(QStringLiteral("   "));
    EXPECT_TRUE(picker->showsClearButton());
    EXPECT_EQ(rowTexts().first(), QStringLiteral("Featured:star"));
    picker->setSearchText(QStringLiteral("STAR"));
    EXPECT_EQ(rowTexts(), QStringList{"English (1):star"});
    picker->setSearchText(QStringLiteral("nothing like it"));
    EXPECT_TRUE(picker->showsNoResults());
    EXPECT_EQ(picker->rowCount(), 0);
    picker->dismiss();
    EXPECT_EQ(picker->searchText(), QString());
    picker->clickChip();
    EXPECT_FALSE(picker->showsNoResults());
}

TEST_F(VoicePickerButtonModelTest, CloudOnlyRowsCannotBeChosenUnderTheOnDeviceEngine)
{
    state->setTtsEngine(TTSEngine::localML);
    picker->clickChip();
    picker->selectVoice(QStringLiteral("ava"));
    EXPECT_TRUE(picker->isOpen());
    EXPECT_EQ(state->selectedVoiceId(), QString());
    const QModelIndex ava = picker->index(1);
    EXPECT_TRUE(picker->data(ava, VoicePickerButtonModel::IsCloudOnlyRole).toBool());
    EXPECT_FALSE(picker->data(ava, VoicePickerButtonModel::HasPreviewRole).toBool());
    EXPECT_TRUE(picker->data(ava, VoicePickerButtonModel::AccessibleTextRole).toString().contains(u", "));

    picker->selectVoice(QStringLiteral("ondevice"));
    EXPECT_FALSE(picker->isOpen());
    EXPECT_EQ(state->selectedVoiceId(), QStringLiteral("ondevice"));
}

TEST_F(VoicePickerButtonModelTest, ChoosingCallsTheSectionClosesAndParksTheFocusTwice)
{
    QSignalSpy parking(picker.get(), &VoicePickerButtonModel::focusParkingRequested);
    picker->clickChip();
    picker->selectVoice(QStringLiteral("ava"));
    fdn::testing::runUntilIdle();
    EXPECT_EQ(state->selectedVoiceId(), QStringLiteral("ava"));
    EXPECT_EQ(parking.count(), 1);
    clock.advance(50ms);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(parking.count(), 2);
    EXPECT_EQ(picker->chipName(), QStringLiteral("ava"));

    // The same voice again still reports the choice.
    settings->calls.clear();
    picker->clickChip();
    picker->selectVoice(QStringLiteral("ava"));
    fdn::testing::runUntilIdle();
    EXPECT_TRUE(settings->calls.contains(QStringLiteral("selectVoice(ava)")));
}

TEST_F(VoicePickerButtonModelTest, ReopeningWithinTheParkingDelaySkipsTheSecondParking)
{
    QSignalSpy parking(picker.get(), &VoicePickerButtonModel::focusParkingRequested);
    picker->clickChip();
    picker->clickChip();
    fdn::testing::runUntilIdle();
    EXPECT_EQ(parking.count(), 1);
    picker->clickChip();
    clock.advance(60ms);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(parking.count(), 1);
}

TEST_F(VoicePickerButtonModelTest, ADismissalDoesNotMoveTheFocus)
{
    QSignalSpy parking(picker.get(), &VoicePickerButtonModel::focusParkingRequested);
    QSignalSpy searchFocus(picker.get(), &VoicePickerButtonModel::searchFieldFocusRequested);
    picker->clickChip();
    fdn::testing::runUntilIdle();
    ASSERT_EQ(searchFocus.count(), 1);
    EXPECT_TRUE(searchFocus.at(0).at(0).toBool());
    picker->dismiss();
    clock.advance(100ms);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(parking.count(), 0);
}

TEST_F(VoicePickerButtonModelTest, OpenRequestsOpenOnceEachAlsoWhenShownLater)
{
    picker->shown();
    EXPECT_FALSE(picker->isOpen());
    state->setVoicePickerOpenRequestID(-3);
    EXPECT_FALSE(picker->isOpen());
    state->setVoicePickerOpenRequestID(0);

    // Raised while the page was away, served when it is shown.
    const QSignalBlocker blocker(state.get());
    state->raiseVoicePickerOpenRequestID();
    EXPECT_FALSE(picker->isOpen());
    picker->shown();
    EXPECT_TRUE(picker->isOpen());
    EXPECT_EQ(state->voicePickerHandledOpenRequestID(), 1);
    EXPECT_EQ(settings->calls, QStringList{QStringLiteral("voicePickerOpened")});

    picker->dismiss();
    picker->shown();
    EXPECT_FALSE(picker->isOpen());
}

TEST_F(VoicePickerButtonModelTest, ARequestWhileOpenKeepsItOpenWithoutASecondOpening)
{
    picker->clickChip();
    state->raiseVoicePickerOpenRequestID();
    EXPECT_TRUE(picker->isOpen());
    EXPECT_EQ(state->voicePickerHandledOpenRequestID(), 1);
    EXPECT_EQ(settings->calls.count(QStringLiteral("voicePickerOpened")), 1);
}

TEST_F(VoicePickerButtonModelTest, AnUnknownSelectionShowsTheDefaultText)
{
    state->setSelectedVoiceId(QStringLiteral("gone"));
    EXPECT_EQ(picker->chipName(), ttsString(QStringLiteral("tts.settings.voicePicker.defaultVoice")));
    EXPECT_TRUE(picker->chipVoice().isEmpty());
    EXPECT_EQ(picker->chipDetail(), QString());
    picker->clickChip();
    for (int i = 0; i < picker->rowCount(); ++i)
        EXPECT_FALSE(picker->data(picker->index(i), VoicePickerButtonModel::IsSelectedRole).toBool());
}

TEST_F(VoicePickerButtonModelTest, AvatarsAreAskedForThroughTheLoadHandler)
{
    QStringList asked;
    state->setVoiceAvatarLoadHandler([&](const VoiceOption& v) { asked << v.id; });
    picker->avatarVisible(QStringLiteral("ava"));
    picker->avatarVisible(QStringLiteral("ava"));
    picker->avatarVisible(QStringLiteral("nobody"));
    EXPECT_EQ(asked, (QStringList{"ava", "ava"}));
}

class TextToSpeechFlowRootTest : public ::testing::Test
{
protected:
    std::shared_ptr<FakeSettingsService> settings = std::make_shared<FakeSettingsService>();
    std::shared_ptr<FakeStatsService> stats = std::make_shared<FakeStatsService>();
    std::shared_ptr<FakeShortcutService> shortcuts = std::make_shared<FakeShortcutService>();
};

TEST_F(TextToSpeechFlowRootTest, CreationCallsNoServiceAndBindStartsWithTheStatistics)
{
    TextToSpeechFlow::TextToSpeechFlow flow(settings, shortcuts, stats, std::make_shared<FakeAnalytics>());
    EXPECT_TRUE(settings->calls.isEmpty());
    EXPECT_FALSE(stats->bound);
    EXPECT_EQ(flow.settingsState()->currentSpeed(), 1.0F);
    EXPECT_EQ(flow.statsState()->totalWords(), 0);
    EXPECT_EQ(&flow.mainPageViewModel()->settingsState(), flow.settingsState().get());
    EXPECT_FALSE(flow.bindTask());

    bool settingsBoundFirst = false;
    stats->onBind = [&] { settingsBoundFirst = !settings->calls.isEmpty(); };
    flow.bind();
    EXPECT_EQ(stats->bound, flow.statsState());
    EXPECT_FALSE(settingsBoundFirst);
    ASSERT_TRUE(flow.bindTask());
    fdn::testing::runUntilIdle();
    EXPECT_EQ(settings->calls, QStringList{QStringLiteral("bind")});
    EXPECT_EQ(settings->bound, flow.settingsState());
    EXPECT_TRUE(flow.bindTask()->isFinished());
}

TEST_F(TextToSpeechFlowRootTest, EachScrollRequestIsANewID)
{
    TextToSpeechFlow::TextToSpeechFlow flow(settings, shortcuts, stats, std::make_shared<FakeAnalytics>());
    flow.requestHistoryScroll();
    const auto first = flow.mainPageViewModel()->pendingHistoryScrollID();
    flow.requestHistoryScroll();
    ASSERT_TRUE(first);
    EXPECT_NE(flow.mainPageViewModel()->pendingHistoryScrollID(), first);
}

} // namespace
