#include "DictationFlow/dictation_main_page_view_model.h"

#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/run.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>

using namespace DictationFlow;
using namespace std::chrono_literals;
using fdn::testing::runTask;
using fdn::testing::runUntilIdle;

namespace {

QString uidText(const std::optional<QString>& uid)
{
    return uid.value_or(QStringLiteral("<auto>"));
}

// Switches answer at once unless held; a held switch waits for the test to answer it.
class FakeAudioService final : public DictationAudioServiceType
{
public:
    QCoro::Task<void> refreshDevices(std::shared_ptr<DictationSettingsState>) override { co_return; }
    QCoro::Task<bool> selectDevice(std::optional<QString> uid) override
    {
        calls.append(QStringLiteral("select ") + uidText(uid));
        if (onSelect)
            onSelect(uid);
        if (!hold)
            co_return !failing.contains(uidText(uid));
        fdn::OneShot<bool> answer;
        held.push_back(answer);
        co_return (co_await answer.wait()).value_or(false);
    }
    QCoro::Task<void> startLevelMonitoring() override
    {
        calls.append(QStringLiteral("start"));
        co_return;
    }
    QCoro::Task<void> stopLevelMonitoring() override
    {
        calls.append(QStringLiteral("stop"));
        co_return;
    }

    // Answers the oldest held switch.
    void answer(bool selected)
    {
        ASSERT_FALSE(held.empty());
        fdn::OneShot<bool> next = held.front();
        held.pop_front();
        next.resolve(selected);
        runUntilIdle(clock);
    }

    // The test's clock, whose sleepers an answer may wake.
    fdn::FakeClock* clock = nullptr;

    QStringList calls;
    QStringList failing;
    bool hold = false;
    std::deque<fdn::OneShot<bool>> held;
    std::function<void(const std::optional<QString>&)> onSelect;
};

// Stores like the application's service: the new value reaches the state after the call.
class FakeSettingsService final : public DictationSettingsServiceType
{
public:
    using DictationSettingsServiceType::setMicrophoneDeviceUID;
    explicit FakeSettingsService(std::shared_ptr<DictationSettingsState> state) : m_state(std::move(state)) {}

    QCoro::Task<void> loadSettings(std::shared_ptr<DictationSettingsState>) override { co_return; }
    QCoro::Task<void> setMicrophoneDeviceUID(std::optional<QString> uid,
                                             DictationMicrophoneSelectionSource source) override
    {
        calls.append(QStringLiteral("store microphone ") + uidText(uid) + QLatin1Char(' ') + rawValue(source));
        co_return;
    }
    QCoro::Task<void> setInputVolumeLevel(double) override { co_return; }
    QCoro::Task<void> setEngine(DictationEngine engine) override
    {
        calls.append(QStringLiteral("store engine ") + rawValue(engine));
        m_state->setEngine(engine);
        co_return;
    }
    QCoro::Task<void> setPillMode(DictationPillMode mode) override
    {
        calls.append(QStringLiteral("store pill mode ") + rawValue(mode));
        m_state->setPillMode(mode);
        co_return;
    }
    QCoro::Task<void> resetPillPosition() override { co_return; }
    QCoro::Task<void> setSoundEffectsEnabled(bool enabled) override
    {
        calls.append(QStringLiteral("store sound effects"));
        m_state->setSoundEffectsEnabled(enabled);
        co_return;
    }
    QCoro::Task<void> setAutoCopyEnabled(bool enabled) override
    {
        calls.append(QStringLiteral("store auto copy"));
        m_state->setAutoCopyEnabled(enabled);
        co_return;
    }
    QCoro::Task<void> setPolishEnabled(bool) override { co_return; }
    QCoro::Task<void> setSaveHistoryEnabled(bool enabled) override
    {
        calls.append(QStringLiteral("store save history"));
        m_state->setSaveHistoryEnabled(enabled);
        co_return;
    }
    QCoro::Task<std::int64_t> dictationHistoryCount() override { co_return historyCount; }
    QCoro::Task<void> clearAllHistory() override
    {
        calls.append(QStringLiteral("clear history"));
        historyCount = 0;
        co_return;
    }
    QCoro::Task<void> setPrivacyModeEnabled(bool) override { co_return; }
    QCoro::Task<void> resetToDefaults() override
    {
        calls.append(QStringLiteral("reset"));
        m_state->setEngine(DictationEngine::vorelaCloud);
        co_return;
    }

    QStringList calls;
    std::int64_t historyCount = 0;

private:
    std::shared_ptr<DictationSettingsState> m_state;
};

class FakeAnalytics final : public DictationAnalyticsService
{
public:
    void track(const DictationAnalyticsEvent& event) override { events.push_back(event); }
    std::vector<DictationAnalyticsEvent> events;
};

template<typename R>
auto begin(QCoro::Task<R> task)
{
    auto out = std::make_shared<fdn::testing::detail::Outcome<R>>();
    fdn::testing::detail::capture<R>(std::move(task), out);
    return out;
}

template<typename R>
R resultOf(const std::shared_ptr<fdn::testing::detail::Outcome<R>>& outcome)
{
    EXPECT_TRUE(outcome->done);
    return outcome->done ? std::get<1>(outcome->result) : R{};
}

DictationAudioDevice device(const char* id, bool isVirtual = false)
{
    return {QString::fromUtf8(id), QStringLiteral("Device ") + QString::fromUtf8(id), false, isVirtual};
}

QMap<QString, QString> props(std::initializer_list<std::pair<const char*, const char*>> entries)
{
    QMap<QString, QString> map;
    for (const auto& [key, value] : entries)
        map.insert(QString::fromUtf8(key), QString::fromUtf8(value));
    return map;
}

DictationAnalyticsEvent microphoneChange(const char* previous, const char* current, const char* kind)
{
    return {QStringLiteral("Dictation Settings Changed"),
            props({{"setting_name", "microphone"},
                   {"previous_value", previous},
                   {"current_value", current},
                   {"change_kind", kind}})};
}

class DictationMainPageViewModelTest : public fdn::testing::FakeClockTest
{
protected:
    DictationMainPageViewModelTest()
    {
        state->setAvailableDevices({device("usb"), device("headset"), device("loop", true)});
        audio->clock = &clock;
    }

    std::shared_ptr<DictationSettingsState> state = std::make_shared<DictationSettingsState>();
    std::shared_ptr<FakeAudioService> audio = std::make_shared<FakeAudioService>();
    std::shared_ptr<FakeSettingsService> settings = std::make_shared<FakeSettingsService>(state);
    std::shared_ptr<FakeAnalytics> analytics = std::make_shared<FakeAnalytics>();
    fdn::StreamPair<DictationFlowAction> actions = fdn::makeStream<DictationFlowAction>();
    std::unique_ptr<DictationMainPageViewModel> viewModel = std::make_unique<DictationMainPageViewModel>(
        state, actions.continuation, DictationMainPageViewModel::Services{audio, settings, analytics}, clock);
};

TEST_F(DictationMainPageViewModelTest, ChoosingTheCurrentMicrophoneDoesNothing)
{
    EXPECT_TRUE(runTask(viewModel->selectMicrophone(std::nullopt, false), clock));
    state->setMicrophoneDeviceUID(QStringLiteral("usb"));
    EXPECT_TRUE(runTask(viewModel->selectMicrophone(QStringLiteral("usb"), true), clock));
    EXPECT_TRUE(audio->calls.isEmpty());
    EXPECT_TRUE(settings->calls.isEmpty());
    EXPECT_TRUE(analytics->events.empty());
    EXPECT_EQ(viewModel->microphoneSelectionRequestID(), 0);
}

TEST_F(DictationMainPageViewModelTest, ChoosingDuringADictationLeavesTheChoice)
{
    state->setIsDictationActive(true);
    EXPECT_FALSE(runTask(viewModel->selectMicrophone(QStringLiteral("usb"), false), clock));
    EXPECT_EQ(state->microphoneDeviceUID(), std::nullopt);
    EXPECT_TRUE(audio->calls.isEmpty());
}

struct ReportCase
{
    std::optional<QString> from;
    std::optional<QString> to;
    DictationAnalyticsEvent expected;
};

TEST_F(DictationMainPageViewModelTest, ACompletedChoiceIsStoredAndReportedOnce)
{
    const ReportCase cases[] = {
        {std::nullopt, QStringLiteral("usb"),
         microphoneChange("automatic", "selected_device", "automatic_to_explicit")},
        {QStringLiteral("gone"), QStringLiteral("headset"),
         microphoneChange("unavailable_saved_device", "selected_device", "unavailable_explicit_to_explicit")},
        {QStringLiteral("usb"), std::nullopt,
         microphoneChange("selected_device", "automatic", "explicit_to_automatic")},
        // A virtual device is listed, so choosing it counts as a device of the list.
        {std::nullopt, QStringLiteral("loop"),
         microphoneChange("automatic", "selected_device", "automatic_to_explicit")},
    };
    for (const ReportCase& c : cases) {
        state->setMicrophoneDeviceUID(c.from);
        analytics->events.clear();
        settings->calls.clear();
        EXPECT_TRUE(runTask(viewModel->selectMicrophone(c.to, false), clock));
        EXPECT_EQ(state->microphoneDeviceUID(), c.to);
        EXPECT_EQ(settings->calls, QStringList{QStringLiteral("store microphone ") + uidText(c.to) + " user_picker"});
        ASSERT_EQ(analytics->events.size(), 1u);
        EXPECT_EQ(analytics->events.front(), c.expected);
    }
}

TEST_F(DictationMainPageViewModelTest, ADeviceThatCannotBeSelectedRevertsToThePreviousOne)
{
    state->setMicrophoneDeviceUID(QStringLiteral("usb"));
    audio->hold = true;
    QList<std::optional<QString>> shown;
    QObject::connect(state.get(), &DictationSettingsState::microphoneDeviceUIDChanged,
                     [&] { shown.append(state->microphoneDeviceUID()); });
    auto choice = begin(viewModel->selectMicrophone(QStringLiteral("headset"), false));
    EXPECT_EQ(state->microphoneDeviceUID(), QStringLiteral("headset")); // shown at once
    audio->hold = false;
    audio->answer(false);
    EXPECT_FALSE(resultOf(choice));
    EXPECT_EQ(shown, (QList<std::optional<QString>>{QStringLiteral("headset"), QStringLiteral("usb")}));
    EXPECT_EQ(audio->calls, (QStringList{"select headset", "select usb"}));
    EXPECT_TRUE(settings->calls.isEmpty());
    EXPECT_TRUE(analytics->events.empty());
}

TEST_F(DictationMainPageViewModelTest, ANewerChoiceWinsOverAnUnfinishedOne)
{
    audio->hold = true;
    auto first = begin(viewModel->selectMicrophone(QStringLiteral("usb"), false));
    auto second = begin(viewModel->selectMicrophone(QStringLiteral("headset"), false));
    EXPECT_EQ(viewModel->microphoneSelectionRequestID(), 2);
    audio->answer(true); // the first switch ends after the second began: stale
    EXPECT_FALSE(first->done);
    audio->answer(true); // the second switch
    EXPECT_TRUE(resultOf(second));
    audio->answer(true); // the stale request's re-apply of the newest choice
    EXPECT_FALSE(resultOf(first));

    EXPECT_EQ(audio->calls, (QStringList{"select usb", "select headset", "select headset"}));
    EXPECT_EQ(state->microphoneDeviceUID(), QStringLiteral("headset"));
    EXPECT_EQ(settings->calls, QStringList{"store microphone headset user_picker"});
    ASSERT_EQ(analytics->events.size(), 1u);
    // The newer pick began from the first one's choice, shown at once.
    EXPECT_EQ(analytics->events.front(),
              microphoneChange("selected_device", "selected_device", "explicit_to_explicit"));
}

TEST_F(DictationMainPageViewModelTest, TheReapplyLoopGivesUpAfterThreeChangedAttempts)
{
    const auto lines = fdn::testing::processLogLines();
    const qsizetype before = lines->lines().size();
    state->setMicrophoneDeviceUID(QStringLiteral("usb"));
    // Every switch finds the choice moved on again by the time it ends.
    int moves = 0;
    audio->onSelect = [&](const std::optional<QString>&) {
        state->setMicrophoneDeviceUID(QStringLiteral("moved-") + QString::number(++moves));
    };
    EXPECT_FALSE(runTask(viewModel->reapplyCurrentMicrophoneSelection(false), clock));
    EXPECT_EQ(audio->calls, (QStringList{"select usb", "select moved-1", "select moved-2"}));
    EXPECT_EQ(state->microphoneDeviceUID(), QStringLiteral("moved-3"));

    QStringList logged;
    for (const QString& line : lines->lines().mid(before)) {
        if (line.contains(QStringLiteral("reapply")))
            logged.append(line);
    }
    ASSERT_EQ(logged.size(), 4);
    for (int attempt = 1; attempt <= 3; ++attempt)
        EXPECT_TRUE(logged[attempt - 1].endsWith(
            QStringLiteral("Microphone selection changed while reapplying latest selection; attempt ")
            + QString::number(attempt)))
            << logged[attempt - 1].toStdString();
    EXPECT_TRUE(
        logged[3].endsWith(QStringLiteral("Failed to reapply latest microphone selection after stale completion")))
        << logged[3].toStdString();
    EXPECT_TRUE(analytics->events.empty());
}

TEST_F(DictationMainPageViewModelTest, TheReapplyLoopSucceedsOnceTheChoiceHoldsStill)
{
    state->setMicrophoneDeviceUID(QStringLiteral("usb"));
    bool moved = false;
    audio->onSelect = [&](const std::optional<QString>&) {
        if (!std::exchange(moved, true))
            state->setMicrophoneDeviceUID(QStringLiteral("headset"));
    };
    EXPECT_TRUE(runTask(viewModel->reapplyCurrentMicrophoneSelection(true), clock));
    EXPECT_EQ(audio->calls, (QStringList{"stop", "select usb", "select headset", "start"}));
}

TEST_F(DictationMainPageViewModelTest, MonitoringRestartsAroundTheSwitchUnlessADictationBegan)
{
    EXPECT_TRUE(runTask(viewModel->selectMicrophone(QStringLiteral("usb"), true), clock));
    EXPECT_EQ(audio->calls, (QStringList{"stop", "select usb", "start"}));

    // A dictation starting during the switch: the previous choice comes back and the check closes.
    audio->calls.clear();
    viewModel->startMicCheck();
    audio->hold = true;
    auto choice = begin(viewModel->selectMicrophone(QStringLiteral("headset"), true));
    state->setIsDictationActive(true);
    audio->answer(true);
    EXPECT_FALSE(resultOf(choice));
    EXPECT_EQ(state->microphoneDeviceUID(), QStringLiteral("usb"));
    EXPECT_EQ(audio->calls, (QStringList{"stop", "select headset"}));
    EXPECT_EQ(settings->calls, QStringList{"store microphone usb user_picker"});
}

TEST_F(DictationMainPageViewModelTest, AFailedSwitchDuringMonitoringCancelsTheCheckWhenADictationBegan)
{
    state->setMicrophoneDeviceUID(QStringLiteral("usb"));
    viewModel->startMicCheck();
    audio->failing = {QStringLiteral("headset")};
    audio->onSelect = [&](const std::optional<QString>& uid) {
        if (uid == QStringLiteral("usb"))
            state->setIsDictationActive(true);
    };
    // The switch fails, then a dictation begins while the previous device comes back.
    EXPECT_FALSE(runTask(viewModel->selectMicrophone(QStringLiteral("headset"), true), clock));
    runUntilIdle(clock);
    EXPECT_FALSE(viewModel->isShowingMicCheck());
    EXPECT_EQ(audio->calls, (QStringList{"stop", "select headset", "select usb", "stop"}));
    EXPECT_TRUE(analytics->events.empty());
}

TEST_F(DictationMainPageViewModelTest, APageGoneMidSwitchStoresAndReportsNothing)
{
    audio->hold = true;
    auto choice = begin(viewModel->selectMicrophone(QStringLiteral("usb"), false));
    viewModel.reset();
    audio->answer(true);
    EXPECT_FALSE(resultOf(choice));
    EXPECT_TRUE(settings->calls.isEmpty());
    EXPECT_TRUE(analytics->events.empty());
}

TEST_F(DictationMainPageViewModelTest, TheMicrophoneCheckReportsLevelsAndDuration)
{
    QSignalSpy showing(viewModel.get(), &DictationMainPageViewModel::isShowingMicCheckChanged);
    state->setAutoDetectedDeviceName(QStringLiteral("Desk mic"));
    viewModel->startMicCheck();
    EXPECT_TRUE(viewModel->isShowingMicCheck());
    state->setAudioLevelSum(0.3);
    state->setAudioLevelCount(3);
    state->setAudioLevelPeak(0.5f);
    clock.advance(1234567us);
    viewModel->finishMicCheck();
    EXPECT_FALSE(viewModel->isShowingMicCheck());
    EXPECT_EQ(viewModel->micCheckStartTime(), std::nullopt);
    EXPECT_EQ(showing.count(), 2);
    ASSERT_EQ(analytics->events.size(), 1u);
    EXPECT_EQ(analytics->events.front(),
              (DictationAnalyticsEvent{QStringLiteral("Microphone Tested"),
                                       props({{"microphone_name", "Automatic (Desk mic)"},
                                              {"input_level_avg_db", "-20.0"},
                                              {"input_level_peak_db", "-6.0"},
                                              {"duration_ms", "1234"}})}));
    EXPECT_TRUE(audio->calls.isEmpty()); // monitoring stops in a task of its own
    runUntilIdle(clock);
    EXPECT_EQ(audio->calls, QStringList{"stop"});
}

TEST_F(DictationMainPageViewModelTest, AMicrophoneCheckWithoutSamplesOrStartReportsTheFloor)
{
    state->setAudioLevelSum(std::nan(""));
    viewModel->finishMicCheck();
    ASSERT_EQ(analytics->events.size(), 1u);
    EXPECT_EQ(analytics->events.front().properties,
              props({{"microphone_name", "Automatic"},
                     {"input_level_avg_db", "-120.0"},
                     {"input_level_peak_db", "-120.0"},
                     {"duration_ms", "0"}}));
}

TEST_F(DictationMainPageViewModelTest, TheCheckOpensOnlyWhenItCanMeasure)
{
    state->setIsDictationActive(true);
    viewModel->startMicCheck();
    EXPECT_FALSE(viewModel->isShowingMicCheck());
    state->setIsDictationActive(false);
    state->setMicrophoneDeviceUID(QStringLiteral("unplugged"));
    viewModel->startMicCheck();
    EXPECT_FALSE(viewModel->isShowingMicCheck());
    EXPECT_EQ(viewModel->micCheckStartTime(), std::nullopt);
}

TEST_F(DictationMainPageViewModelTest, CancellingTheCheckIsSilentAndOnlyStopsARunningOne)
{
    viewModel->cancelMicCheck();
    runUntilIdle(clock);
    EXPECT_TRUE(audio->calls.isEmpty());
    viewModel->startMicCheck();
    viewModel->cancelMicCheck();
    runUntilIdle(clock);
    EXPECT_FALSE(viewModel->isShowingMicCheck());
    EXPECT_EQ(audio->calls, QStringList{"stop"});
    EXPECT_TRUE(analytics->events.empty());
}

struct SettingCase
{
    const char* name;
    std::function<QCoro::Task<void>(DictationMainPageViewModel&)> change;
    const char* storeCall;
    DictationAnalyticsEvent expected;
};

TEST_F(DictationMainPageViewModelTest, EachCompletedSettingChangeSendsOneEventAndARepeatNone)
{
    const SettingCase cases[] = {
        {"engine",
         [](auto& vm) { return vm.selectEngine(DictationEngine::parakeetMultilingual); },
         "store engine parakeetMultilingual",
         {QStringLiteral("Dictation Model Selected"),
          props({{"model_name", "Vorela On Device"},
                 {"previous_model_name", "Vorela Cloud"},
                 {"engine_type", "local"}})}},
        {"pill mode",
         [](auto& vm) { return vm.selectPillMode(DictationPillMode::dontShow); },
         "store pill mode dontShow",
         {QStringLiteral("Dictation Settings Changed"),
          props({{"setting_name", "dictation_pill_mode"},
                 {"previous_value", "showDuringDictation"},
                 {"current_value", "dontShow"}})}},
        {"sounds",
         [](auto& vm) { return vm.setSoundEffectsEnabled(true); },
         "store sound effects",
         {QStringLiteral("Dictation Settings Changed"),
          props({{"setting_name", "sound_effects"}, {"previous_value", "false"}, {"current_value", "true"}})}},
        {"auto copy",
         [](auto& vm) { return vm.setAutoCopyEnabled(true); },
         "store auto copy",
         {QStringLiteral("Dictation Settings Changed"),
          props({{"setting_name", "auto_copy"}, {"previous_value", "false"}, {"current_value", "true"}})}},
        {"history",
         [](auto& vm) { return vm.setSaveHistoryEnabled(false); },
         "store save history",
         {QStringLiteral("Dictation Settings Changed"),
          props({{"setting_name", "save_dictation_history"}, {"previous_value", "true"}, {"current_value", "false"}})}},
    };
    for (const SettingCase& c : cases) {
        analytics->events.clear();
        settings->calls.clear();
        runTask(c.change(*viewModel), clock);
        runTask(c.change(*viewModel), clock); // the service wrote the value back: now a repeat
        EXPECT_EQ(settings->calls, QStringList{QString::fromUtf8(c.storeCall)}) << c.name;
        ASSERT_EQ(analytics->events.size(), 1u) << c.name;
        EXPECT_EQ(analytics->events.front(), c.expected) << c.name;
    }
}

TEST_F(DictationMainPageViewModelTest, ClearingHistoryReportsTheCountItHadAndReloadsIt)
{
    settings->historyCount = 7;
    runTask(viewModel->clearHistory(), clock);
    ASSERT_EQ(analytics->events.size(), 1u);
    EXPECT_EQ(analytics->events.front(),
              (DictationAnalyticsEvent{QStringLiteral("Dictation History Cleared"), props({{"session_count", "0"}})}));
    EXPECT_EQ(viewModel->historyCount(), std::int64_t{0});

    viewModel->setHistoryCount(12);
    runTask(viewModel->clearHistory(), clock);
    EXPECT_EQ(analytics->events.back().properties, props({{"session_count", "12"}}));
    EXPECT_EQ(viewModel->historyCount(), std::int64_t{0});
}

TEST_F(DictationMainPageViewModelTest, ResettingReportsTheResetByItsOwnName)
{
    runTask(viewModel->resetToDefaults(), clock);
    EXPECT_EQ(settings->calls, QStringList{"reset"});
    ASSERT_EQ(analytics->events.size(), 1u);
    EXPECT_EQ(analytics->events.front(),
              (DictationAnalyticsEvent{QStringLiteral("Dictation Settings Reset to Default"), {}}));
}

TEST_F(DictationMainPageViewModelTest, OnlyTheHandledRevealRequestIsCleared)
{
    QSignalSpy reveal(viewModel.get(), &DictationMainPageViewModel::pendingMicrophonePickerRevealIDChanged);
    viewModel->requestMicrophonePickerReveal();
    const std::optional<QUuid> first = viewModel->pendingMicrophonePickerRevealID();
    ASSERT_TRUE(first.has_value());
    viewModel->microphonePickerRevealHandled(QUuid::createUuid());
    EXPECT_EQ(viewModel->pendingMicrophonePickerRevealID(), first);
    viewModel->setPendingMicrophonePickerRevealID(first); // the same id twice
    EXPECT_EQ(reveal.count(), 1);
    viewModel->microphonePickerRevealHandled(*first);
    EXPECT_EQ(viewModel->pendingMicrophonePickerRevealID(), std::nullopt);

    viewModel->requestHistoryScroll();
    const auto scroll = viewModel->pendingHistoryScrollID();
    viewModel->requestHistoryScroll();
    EXPECT_TRUE(viewModel->pendingHistoryScrollID().has_value());
    EXPECT_NE(viewModel->pendingHistoryScrollID(), scroll);
}

} // namespace
