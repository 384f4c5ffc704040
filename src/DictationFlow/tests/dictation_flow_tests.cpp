#include "DictationFlow/dictation_flow.h"

#include "DictationFlow/tests/journal_services.h"
#include "Foundation/testing/run.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <functional>

using namespace DictationFlow;
using fdn::testing::runTask;
using fdn::testing::runUntilIdle;
using namespace DictationFlow::testing;

namespace {

class DictationFlowTest : public ::testing::Test
{
protected:
    void TearDown() override { runUntilIdle(); }

    std::unique_ptr<DictationFlow::DictationFlow> makeFlow()
    {
        return std::make_unique<DictationFlow::DictationFlow>(DictationFlow::DictationFlow::Services{
            audio, settings, nullptr, std::make_shared<JournalAnalytics>(), stats});
    }

    QStringList journal;
    std::shared_ptr<FakeAudioService> audio = std::make_shared<FakeAudioService>(journal);
    std::shared_ptr<FakeSettingsService> settings = std::make_shared<FakeSettingsService>(journal);
    std::shared_ptr<FakeStatsService> stats = std::make_shared<FakeStatsService>(journal);
};

TEST_F(DictationFlowTest, MakingTheFlowCallsNoServiceAndStartRunsOnce)
{
    auto flow = makeFlow();
    runUntilIdle();
    EXPECT_TRUE(journal.isEmpty());
    EXPECT_FALSE(flow->isStarted());

    flow->start();
    // The totals are handed over before start() returns; the rest follows on the main thread.
    EXPECT_EQ(journal, QStringList{QStringLiteral("stats")});
    EXPECT_EQ(flow->state()->totalWords(), 42);
    flow->start();
    runUntilIdle();
    flow->start();
    runUntilIdle();
    EXPECT_EQ(journal, (QStringList{QStringLiteral("stats"), QStringLiteral("load"), QStringLiteral("refresh")}));
    EXPECT_TRUE(flow->isStarted());
}

// A microphone the refresh bound by itself is stored as an automatic binding; an unchanged one
// (absent before and after included) is not stored again.
TEST_F(DictationFlowTest, StoresOnlyAMicrophoneTheRefreshChanged)
{
    struct Case
    {
        std::optional<QString> stored;
        std::optional<std::optional<QString>> bound; // unset: the refresh leaves the UID alone
        QString expectedStore; // empty: nothing stored
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, {}},
        {QStringLiteral("usb"), std::nullopt, {}},
        {QStringLiteral("usb"), std::optional<QString>{QStringLiteral("usb")}, {}},
        {std::nullopt, std::optional<QString>{std::nullopt}, {}},
        {std::nullopt, std::optional<QString>{QStringLiteral("built-in")},
         QStringLiteral("store built-in automatic_binding")},
        {QStringLiteral("usb"), std::optional<QString>{std::nullopt}, QStringLiteral("store <auto> automatic_binding")},
        {QStringLiteral("usb"), std::optional<QString>{QStringLiteral("dock")},
         QStringLiteral("store dock automatic_binding")},
    };
    for (const Case& c : cases) {
        journal.clear();
        settings->storedUID = c.stored;
        audio->bind = nullptr;
        if (c.bound)
            audio->bind = [uid = *c.bound](DictationSettingsState& state) { state.setMicrophoneDeviceUID(uid); };
        auto flow = makeFlow();
        flow->start();
        runUntilIdle();
        QStringList expected{QStringLiteral("stats"), QStringLiteral("load"), QStringLiteral("refresh")};
        if (!c.expectedStore.isEmpty())
            expected.append(c.expectedStore);
        EXPECT_EQ(journal, expected) << uidText(c.stored).toStdString() << " -> "
                                     << (c.bound ? uidText(*c.bound).toStdString() : "unchanged");
    }
}

TEST_F(DictationFlowTest, DestroyingTheFlowMidStartUpStopsIt)
{
    audio->hold = true;
    audio->bind = [](DictationSettingsState& state) { state.setMicrophoneDeviceUID(QStringLiteral("usb")); };
    auto flow = makeFlow();
    flow->start();
    runUntilIdle();
    ASSERT_EQ(journal.last(), QStringLiteral("refresh"));
    const auto settingsState = flow->settingsState();
    flow.reset();
    audio->held.resolve(true);
    runUntilIdle();
    // The refresh ran to its end, but nothing was stored for a flow that has gone.
    EXPECT_EQ(settingsState->microphoneDeviceUID(), std::optional<QString>(QStringLiteral("usb")));
    EXPECT_FALSE(journal.last().startsWith(QStringLiteral("store")));
}

TEST_F(DictationFlowTest, ActionsWaitForTheirReaderAndEndWithTheFlow)
{
    auto flow = makeFlow();
    // The settings section writes through the view model's copy of the writer end, before the
    // host reads.
    flow->mainPageViewModel().actions().yield(DictationFlowAction::navigateTo(DictationSubRoute::dictionary));
    // The host keeps the reading end; it stays valid after the flow has gone.
    auto stream = std::move(flow->actions());
    auto readAll = [&stream]() -> QCoro::Task<QList<DictationFlowAction>> {
        QList<DictationFlowAction> read;
        while (auto action = co_await stream.next())
            read.append(*action);
        co_return read;
    };
    auto reading = fdn::spawn(fdn::mainExecutor(), readAll);
    runUntilIdle();
    EXPECT_FALSE(reading.isFinished());
    flow->mainPageViewModel().actions().yield(DictationFlowAction::navigateTo(DictationSubRoute::dictionary));
    runUntilIdle();
    EXPECT_FALSE(reading.isFinished());
    flow.reset();
    runUntilIdle();
    ASSERT_TRUE(reading.isFinished());
    const auto dictionary = DictationFlowAction::navigateTo(DictationSubRoute::dictionary);
    auto read = [&reading]() -> QCoro::Task<QList<DictationFlowAction>> { co_return co_await reading.value(); };
    EXPECT_EQ(runTask(read()), (QList<DictationFlowAction>{dictionary, dictionary}));
}

TEST_F(DictationFlowTest, HeroShortcutsAndOneShotRequests)
{
    auto flow = makeFlow();
    QSignalSpy keysChanged(flow->state().get(), &DictationFlowState::heroShortcutKeysChanged);
    QSignalSpy sameKeyChanged(flow->state().get(), &DictationFlowState::heroShortcutsSameKeyChanged);
    flow->updateHeroShortcuts({QStringLiteral("Ctrl"), QStringLiteral("Space")}, false);
    flow->updateHeroShortcuts({QStringLiteral("Ctrl"), QStringLiteral("Space")}, false);
    EXPECT_EQ(flow->state()->heroShortcutKeys(), (QStringList{QStringLiteral("Ctrl"), QStringLiteral("Space")}));
    EXPECT_FALSE(flow->state()->heroShortcutsSameKey());
    EXPECT_EQ(keysChanged.count(), 1);
    EXPECT_EQ(sameKeyChanged.count(), 1);

    flow->requestMicrophonePickerReveal();
    const auto firstReveal = flow->mainPageViewModel().pendingMicrophonePickerRevealID();
    flow->requestMicrophonePickerReveal();
    ASSERT_TRUE(firstReveal && flow->mainPageViewModel().pendingMicrophonePickerRevealID());
    EXPECT_NE(*firstReveal, *flow->mainPageViewModel().pendingMicrophonePickerRevealID());
    flow->requestHistoryScroll();
    const auto firstScroll = flow->mainPageViewModel().pendingHistoryScrollID();
    flow->requestHistoryScroll();
    ASSERT_TRUE(firstScroll && flow->mainPageViewModel().pendingHistoryScrollID());
    EXPECT_NE(*firstScroll, *flow->mainPageViewModel().pendingHistoryScrollID());
}

TEST_F(DictationFlowTest, SelectingAMicrophoneGoesThroughThePageWithoutMonitoring)
{
    auto flow = makeFlow();
    flow->settingsState()->setAvailableDevices({DictationAudioDevice{QStringLiteral("usb"), QStringLiteral("USB")}});
    EXPECT_TRUE(runTask(flow->selectMicrophone(QStringLiteral("usb"))));
    runUntilIdle();
    EXPECT_TRUE(journal.contains(QStringLiteral("select usb")));
    EXPECT_FALSE(journal.contains(QStringLiteral("start")));
    EXPECT_TRUE(journal.contains(QStringLiteral("store usb user_picker")));
}

} // namespace
