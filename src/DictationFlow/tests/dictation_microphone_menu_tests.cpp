#include "DictationFlow/dictation_microphone_menu.h"

#include "DictationFlow/tests/main_thread_clock_test.h"

#include <gtest/gtest.h>

using namespace DictationFlow;
using namespace std::chrono_literals;

namespace {

const QString gone = QStringLiteral("Unavailable microphone");

DictationAudioDevice device(const QString& id, const QString& name)
{
    return DictationAudioDevice{id, name};
}

const QList<DictationAudioDevice> twoDevices{device(QStringLiteral("usb"), QStringLiteral("USB Mic")),
                                             device(QStringLiteral("dock"), QStringLiteral("Dock"))};

TEST(MicrophoneMenuCoordinatorTest, ListsTheAutomaticChoiceAGoneSavedMicrophoneAndTheDevices)
{
    struct Case
    {
        std::optional<QString> selected;
        QList<MicrophoneMenuItem> items;
        int selectedIndex;
    };
    const MicrophoneMenuItem automatic{QStringLiteral("Automatic"), std::nullopt, true};
    const MicrophoneMenuItem usb{QStringLiteral("USB Mic"), QStringLiteral("usb"), true};
    const MicrophoneMenuItem dock{QStringLiteral("Dock"), QStringLiteral("dock"), true};
    const Case cases[] = {
        {std::nullopt, {automatic, usb, dock}, 0},
        {QStringLiteral("dock"), {automatic, usb, dock}, 2},
        {QStringLiteral("old"), {automatic, {gone, QStringLiteral("old"), false}, usb, dock}, 1},
    };
    for (const Case& c : cases) {
        auto coordinator = std::make_shared<MicrophoneMenuCoordinator>();
        ASSERT_TRUE(coordinator->rebuildIfNeeded({QStringLiteral("Automatic"), c.selected, twoDevices}, gone));
        EXPECT_EQ(coordinator->items(), c.items) << c.selected.value_or("<auto>").toStdString();
        EXPECT_EQ(coordinator->selectedIndex(), c.selectedIndex);
    }
}

TEST(MicrophoneMenuCoordinatorTest, RebuildsOnlyWhenWhatItShowsChanges)
{
    auto coordinator = std::make_shared<MicrophoneMenuCoordinator>();
    MicrophoneMenuSignature signature{QStringLiteral("Automatic"), QStringLiteral("usb"), twoDevices};
    EXPECT_TRUE(coordinator->rebuildIfNeeded(signature, gone));
    EXPECT_FALSE(coordinator->rebuildIfNeeded(signature, gone));
    signature.devices[1].name = QStringLiteral("Dock (renamed)");
    EXPECT_TRUE(coordinator->rebuildIfNeeded(signature, gone));
    EXPECT_EQ(coordinator->items().last().title, QStringLiteral("Dock (renamed)"));
    signature.displayName = QStringLiteral("Automatic (USB Mic)");
    EXPECT_TRUE(coordinator->rebuildIfNeeded(signature, gone));
}

TEST(MicrophoneMenuCoordinatorTest, ReportsTheChosenItemNeverARebuild)
{
    auto coordinator = std::make_shared<MicrophoneMenuCoordinator>();
    QList<std::optional<QString>> reported;
    coordinator->host().onSelectionChanged = [&](std::optional<QString> uid) { reported.append(uid); };
    coordinator->rebuildIfNeeded({QStringLiteral("Automatic"), QStringLiteral("usb"), twoDevices}, gone);
    coordinator->rebuildIfNeeded({QStringLiteral("Automatic"), std::nullopt, twoDevices}, gone);
    EXPECT_TRUE(reported.isEmpty());
    coordinator->selectionChanged(2);
    coordinator->selectionChanged(0);
    coordinator->selectionChanged(7);
    EXPECT_EQ(reported, (QList<std::optional<QString>>{QStringLiteral("dock"), std::nullopt}));
}

class MicrophoneMenuOpenTest : public DictationFlow::testing::MainThreadClockTest
{
protected:
    void SetUp() override
    {
        auto& host = coordinator->host();
        host.isShownInWindow = [this] { return shown; };
        host.openMenu = [this] { ++opened; };
        host.onOpenRequestHandled = [this](QUuid id) { handled.append(id); };
    }

    std::shared_ptr<MicrophoneMenuCoordinator> coordinator = std::make_shared<MicrophoneMenuCoordinator>(clock);
    bool shown = false;
    int opened = 0;
    QList<QUuid> handled;
    const QUuid request = QUuid::createUuid();
};

TEST_F(MicrophoneMenuOpenTest, OpensOnceWhenShownAndNotAgainForTheSameRequest)
{
    shown = true;
    coordinator->update(request, true);
    EXPECT_EQ(opened, 0) << "opens on the next turn, not inline";
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(handled, QList<QUuid>{request});
    coordinator->update(request, true);
    advance(1s);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(handled.size(), 1);
}

TEST_F(MicrophoneMenuOpenTest, WaitsAboutHalfASecondForTheWindowThenGivesUp)
{
    struct Case
    {
        // Shown right after the check at this time (never when negative); the last of the 11
        // checks is at 500 ms.
        std::chrono::milliseconds shownAfter;
        int opened;
    };
    for (const Case c : {Case{0ms, 1}, Case{450ms, 1}, Case{500ms, 0}, Case{-1ms, 0}}) {
        coordinator = std::make_shared<MicrophoneMenuCoordinator>(clock);
        SetUp();
        shown = c.shownAfter == 0ms;
        opened = 0;
        handled.clear();
        const QUuid id = QUuid::createUuid();
        coordinator->update(id, true);
        for (auto waited = 0ms; waited < 1s; waited += 50ms) {
            if (waited == c.shownAfter)
                shown = true;
            advance(50ms);
        }
        EXPECT_EQ(opened, c.opened) << c.shownAfter.count();
        // Opened or given up, the request is reported exactly once.
        EXPECT_EQ(handled, QList<QUuid>{id}) << c.shownAfter.count();
    }
}

TEST_F(MicrophoneMenuOpenTest, ADisabledPopUpKeepsTheRequestForWhenItIsEnabled)
{
    shown = true;
    coordinator->update(request, false);
    advance(1s);
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(handled.isEmpty());
    coordinator->update(request, true);
    advance(50ms);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(handled, QList<QUuid>{request});
}

TEST_F(MicrophoneMenuOpenTest, ANewerRequestOrDisablingReplacesAPendingOne)
{
    coordinator->update(request, true);
    advance(100ms);
    const QUuid newer = QUuid::createUuid();
    coordinator->update(newer, true);
    shown = true;
    advance(100ms);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(handled, QList<QUuid>{newer}) << "the replaced request is never reported";

    shown = false;
    const QUuid third = QUuid::createUuid();
    coordinator->update(third, true);
    advance(100ms);
    coordinator->update(third, false);
    shown = true;
    advance(1s);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(handled.size(), 1);
}

TEST_F(MicrophoneMenuOpenTest, AGonePopUpEndsItsRequestsQuietly)
{
    coordinator->update(request, true);
    advance(100ms);
    coordinator.reset();
    advance(1s);
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(handled.isEmpty());
}

} // namespace
