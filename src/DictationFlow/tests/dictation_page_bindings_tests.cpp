#include "DictationFlow/dictation_page_bindings.h"

#include "DictationFlow/dictation_flow_strings.h"
#include "DictationFlow/tests/journal_services.h"
#include "DictationFlow/tests/main_thread_clock_test.h"
#include "Foundation/testing/run.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace DictationFlow;
using namespace DictationFlow::testing;
using fdn::testing::runUntilIdle;

namespace {

class DictationPageBindingsTest : public ::testing::Test
{
protected:
    void SetUp() override { bindings.setViewModel(&viewModel); }
    void TearDown() override { runUntilIdle(); }

    QStringList journal;
    std::shared_ptr<DictationSettingsState> state = std::make_shared<DictationSettingsState>();
    std::shared_ptr<FakeAudioService> audio = std::make_shared<FakeAudioService>(journal);
    std::shared_ptr<FakeSettingsService> settings = std::make_shared<FakeSettingsService>(journal);
    std::shared_ptr<JournalAnalytics> analytics = std::make_shared<JournalAnalytics>();
    fdn::StreamPair<DictationFlowAction> actions = fdn::makeStream<DictationFlowAction>();
    DictationMainPageViewModel viewModel{state, actions.continuation, {audio, settings, analytics}};
    DictationPageBindings bindings;
};

TEST_F(DictationPageBindingsTest, MicrophoneControlsAndTheirReasons)
{
    const QString active = dictationString(QStringLiteral("dictation.settings.microphone.disabled.sessionActive"));
    const QString saved = dictationString(QStringLiteral("dictation.settings.microphone.disabled.savedUnavailable"));
    ASSERT_NE(active, saved);
    struct Case
    {
        bool dictating;
        bool savedGone;
        bool pickerEnabled;
        QString pickerTooltip;
        bool testEnabled;
        QString testTooltip;
    };
    const Case cases[] = {
        {false, false, true, {}, true, {}},
        {true, false, false, active, false, active},
        {false, true, true, {}, false, saved},
        {true, true, false, active, false, active},
    };
    state->setAvailableDevices({DictationAudioDevice{QStringLiteral("usb"), QStringLiteral("USB")}});
    for (const Case& c : cases) {
        state->setIsDictationActive(c.dictating);
        state->setMicrophoneDeviceUID(c.savedGone ? QStringLiteral("gone") : QStringLiteral("usb"));
        EXPECT_EQ(bindings.microphonePickerEnabled(), c.pickerEnabled) << c.dictating << c.savedGone;
        EXPECT_EQ(bindings.microphonePickerTooltip(), c.pickerTooltip) << c.dictating << c.savedGone;
        EXPECT_EQ(bindings.testMicEnabled(), c.testEnabled) << c.dictating << c.savedGone;
        EXPECT_EQ(bindings.testMicTooltip(), c.testTooltip) << c.dictating << c.savedGone;
    }
}

TEST_F(DictationPageBindingsTest, WarningCardFollowsTheState)
{
    EXPECT_FALSE(bindings.hasMicrophoneWarning());
    state->setMicrophoneWarning(DictationMicrophoneWarning::mutedInputDevice);
    EXPECT_TRUE(bindings.hasMicrophoneWarning());
    EXPECT_EQ(bindings.microphoneWarningTitle(),
              dictationString(QStringLiteral("dictation.microphoneWarning.muted.title")));
    EXPECT_FALSE(bindings.microphoneWarningMessage().isEmpty());
    state->setMicrophoneWarning(std::nullopt);
    EXPECT_FALSE(bindings.hasMicrophoneWarning());
    EXPECT_TRUE(bindings.microphoneWarningTitle().isEmpty());
}

TEST_F(DictationPageBindingsTest, EveryWarningHasTextOfItsOwn)
{
    QStringList seen;
    for (auto warning :
         {DictationMicrophoneWarning::clamshellModeBuiltInMicrophone, DictationMicrophoneWarning::mutedInputDevice,
          DictationMicrophoneWarning::savedMicrophoneUnavailable,
          DictationMicrophoneWarning::microphonePermissionDenied, DictationMicrophoneWarning::noInputDeviceAvailable}) {
        const QString title = dictationString(microphoneWarningTitleKey(warning));
        EXPECT_NE(title, microphoneWarningTitleKey(warning)) << "missing from the string table";
        EXPECT_NE(dictationString(microphoneWarningMessageKey(warning)), microphoneWarningMessageKey(warning));
        EXPECT_FALSE(seen.contains(title));
        seen.append(title);
    }
}

TEST(MicCheckMeterTest, LitBarsFollowTheLevel)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::pair<float, int> cases[] = {{0.0f, 0},  {0.01f, 1}, {0.1f, 8},  {0.18f, 14}, {0.19f, 15},
                                           {0.2f, 15}, {1.0f, 15}, {-1.0f, 0}, {nan, 0},    {inf, 15}};
    for (const auto& [level, lit] : cases)
        EXPECT_EQ(micCheckLitBars(level), lit) << level;
}

TEST_F(DictationPageBindingsTest, EngineRowAndPillMode)
{
    state->setAvailableEngines({DictationEngine::vorelaCloud});
    EXPECT_FALSE(bindings.showsEngineRow());
    state->setAvailableEngines({DictationEngine::vorelaCloud, DictationEngine::parakeetMultilingual});
    EXPECT_TRUE(bindings.showsEngineRow());
    state->setEngine(DictationEngine::parakeetMultilingual);
    EXPECT_EQ(bindings.engineIndex(), 1);
    EXPECT_EQ(bindings.engineSubtitle(),
              dictationString(QStringLiteral("dictation.settings.engine.subtitle.onDevice")));
    state->setEngine(DictationEngine::vorelaCloud);
    EXPECT_EQ(bindings.engineSubtitle(), dictationString(QStringLiteral("dictation.settings.engine.subtitle")));

    state->setPillMode(DictationPillMode::dontShow);
    EXPECT_EQ(bindings.pillModeIndex(), 2);
    EXPECT_EQ(bindings.pillModeNames().size(), 3);
}

TEST_F(DictationPageBindingsTest, ClearHistoryRowFollowsTheCount)
{
    struct Case
    {
        std::optional<std::int64_t> count;
        bool hasSubtitle;
        bool enabled;
    };
    for (const Case c : {Case{std::nullopt, false, false}, Case{0, true, false}, Case{3, true, true}}) {
        viewModel.setHistoryCount(c.count);
        EXPECT_EQ(bindings.clearHistorySubtitle().isValid(), c.hasSubtitle);
        EXPECT_EQ(bindings.clearHistoryEnabled(), c.enabled);
        const QString shown = QString::number(c.count.value_or(0));
        if (c.hasSubtitle) {
            EXPECT_TRUE(bindings.clearHistorySubtitle().toString().contains(shown));
        }
        EXPECT_TRUE(bindings.clearHistoryAlertMessage().contains(shown));
    }
}

TEST_F(DictationPageBindingsTest, SectionShownLoadsTheHistoryCountUnlessItLeavesFirst)
{
    settings->historyCount = 5;
    bindings.sectionShown();
    bindings.sectionHidden();
    runUntilIdle();
    EXPECT_FALSE(viewModel.historyCount().has_value());
    bindings.sectionShown();
    runUntilIdle();
    EXPECT_EQ(viewModel.historyCount(), std::optional<std::int64_t>(5));
}

TEST_F(DictationPageBindingsTest, PillPositionResetRunsOnlyForACustomPosition)
{
    state->setHasCustomPillPosition(true);
    bindings.resetPillPosition();
    // It became the default before the task ran: nothing is reset or reported.
    state->setHasCustomPillPosition(false);
    runUntilIdle();
    EXPECT_FALSE(journal.contains(QStringLiteral("reset position")));
    EXPECT_TRUE(analytics->events.isEmpty());

    state->setHasCustomPillPosition(true);
    bindings.resetPillPosition();
    runUntilIdle();
    EXPECT_EQ(journal.count(QStringLiteral("reset position")), 1);
    ASSERT_EQ(analytics->events.size(), 1);
    EXPECT_EQ(analytics->events[0].name, eventName(DictationAnalyticEvent::dictation_settings_changed));
    EXPECT_EQ(analytics->events[0].properties,
              (QMap<QString, QString>{{QStringLiteral("setting_name"), QStringLiteral("dictation_pill_position")},
                                      {QStringLiteral("previous_value"), QStringLiteral("custom")},
                                      {QStringLiteral("current_value"), QStringLiteral("default")},
                                      {QStringLiteral("source"), QStringLiteral("settings")}}));
}

TEST_F(DictationPageBindingsTest, DictionaryButtonAsksTheHostForTheDictionary)
{
    bindings.openDictionary();
    auto read = [this]() -> QCoro::Task<std::optional<DictationFlowAction>> {
        co_return co_await actions.stream.next();
    };
    EXPECT_EQ(fdn::testing::runTask(read()), DictationFlowAction::navigateTo(DictationSubRoute::dictionary));
}

TEST_F(DictationPageBindingsTest, MicCheckMonitorsUnlessADictationRunsOrStarts)
{
    // Shown while idle: monitoring starts; a dictation starting closes the check unreported.
    viewModel.startMicCheck();
    bindings.micCheckShown();
    runUntilIdle();
    EXPECT_TRUE(journal.contains(QStringLiteral("start")));
    state->setIsDictationActive(true);
    EXPECT_FALSE(viewModel.isShowingMicCheck());
    bindings.micCheckRemoved();
    runUntilIdle();
    EXPECT_TRUE(journal.contains(QStringLiteral("stop")));
    EXPECT_TRUE(analytics->events.isEmpty()) << "a cancelled check is not reported";

    // Shown during a dictation: closed at once, no monitoring.
    journal.clear();
    viewModel.startMicCheck();
    bindings.micCheckShown();
    runUntilIdle();
    EXPECT_FALSE(viewModel.isShowingMicCheck());
    EXPECT_FALSE(journal.contains(QStringLiteral("start")));
    EXPECT_TRUE(analytics->events.isEmpty());
}

class DictationPageBindingsClockTest : public DictationFlow::testing::MainThreadClockTest
{
protected:
    QStringList journal;
    std::shared_ptr<DictationSettingsState> state = std::make_shared<DictationSettingsState>();
    fdn::StreamPair<DictationFlowAction> actions = fdn::makeStream<DictationFlowAction>();
    DictationMainPageViewModel viewModel{state,
                                         actions.continuation,
                                         {std::make_shared<FakeAudioService>(journal),
                                          std::make_shared<FakeSettingsService>(journal),
                                          std::make_shared<JournalAnalytics>()},
                                         clock};
};

TEST_F(DictationPageBindingsClockTest, AHistoryRequestIsConsumedAtOnceAndScrolls50msLater)
{
    auto bindings = std::make_unique<DictationPageBindings>(clock, nullptr);
    bindings->setViewModel(&viewModel);
    QSignalSpy due(bindings.get(), &DictationPageBindings::historyScrollDue);
    bindings->scrollToHistoryIfRequested();
    advance(std::chrono::seconds(1));
    EXPECT_EQ(due.count(), 0) << "no request, no scroll";

    viewModel.requestHistoryScroll();
    bindings->scrollToHistoryIfRequested();
    EXPECT_FALSE(viewModel.pendingHistoryScrollID().has_value());
    advance(std::chrono::milliseconds(49));
    EXPECT_EQ(due.count(), 0);
    advance(std::chrono::milliseconds(1));
    EXPECT_EQ(due.count(), 1);

    // The page goes before the delay is over: nothing follows.
    viewModel.requestHistoryScroll();
    bindings->scrollToHistoryIfRequested();
    bindings.reset();
    advance(std::chrono::seconds(1));
    EXPECT_EQ(due.count(), 1);
}

} // namespace
