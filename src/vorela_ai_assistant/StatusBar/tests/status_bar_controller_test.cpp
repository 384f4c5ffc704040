#include "StatusBar/status_bar_controller.h"
#include "status_bar_fakes.h"

#include "AppUI/playback_speed_text.h"

#include "Foundation/testing/run.h"
#include "Foundation/testing/wait_until.h"

#include <QCoreApplication>
#include <QMenu>
#include <QPointer>

#include <gtest/gtest.h>

namespace vorela::statusbar {
namespace {

using testing::World;

class StatusBarControllerTest : public ::testing::Test
{
protected:
    World world;
    std::unique_ptr<StatusBarController> controller;

    void make()
    {
        controller = std::make_unique<StatusBarController>(StatusBarController::Dependencies{world.services(), {}});
        fdn::testing::runUntilIdle();
    }
};

TEST_F(StatusBarControllerTest, TheItemFollowsPlaybackAndTheGrant)
{
    world.playPause = true;
    make();
    EXPECT_EQ(controller->iconKey(), (StatusIconKey{MenuAudioState::idle, true, true}));
    world.audio = MenuAudioState::playing;
    world.audioFeed->yield(world.audio);
    world.accessFeed->yield(false);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(controller->iconKey(), (StatusIconKey{MenuAudioState::playing, true, false}));
    EXPECT_FALSE(controller->trayIcon().icon().isNull());
    EXPECT_EQ(controller->iconCache().size(), 2);
}

TEST_F(StatusBarControllerTest, ABurstOfChangesRedrawsOnce)
{
    make();
    int redraws = 0;
    QObject::connect(controller.get(), &StatusBarController::buttonRefreshed, [&] { ++redraws; });
    for (int i = 0; i < 5; ++i)
        controller->scheduleButtonRefresh();
    world.speedFeed->yield(1.5f);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(redraws, 1);
}

TEST_F(StatusBarControllerTest, TheToolTipCarriesTheSpeedWhenShown)
{
    world.speedInMenuBar = true;
    world.rate = 1.5f;
    make();
    EXPECT_EQ(controller->trayIcon().toolTip(),
              QStringLiteral("Vorela \u2013 ") + AppUI::menuBarSpeedText(1.5f, false));
    world.wpm = true;
    controller->refreshButton();
    EXPECT_EQ(controller->trayIcon().toolTip(), QStringLiteral("Vorela \u2013 300 WPM"));
    world.speedInMenuBar = false;
    controller->refreshButton();
    EXPECT_EQ(controller->trayIcon().toolTip(), QStringLiteral("Vorela"));
}

// The stored voice is applied once the voice lists are read, after the menu's first build; a
// host reads the built menu ahead of any opening.
TEST_F(StatusBarControllerTest, AVoiceAppliedAfterTheFirstBuildIsTheBuiltMenus)
{
    make();
    const QMenu* voices = controller->statusMenu().voiceSubmenu();
    ASSERT_TRUE(voices);
    EXPECT_EQ(voices->title(), QStringLiteral("Voice")) << "no voice yet";

    world.voiceId = QStringLiteral("ada");
    world.voiceName = QStringLiteral("Ada");
    // The playback service announces it to whoever follows its voice.
    if (world.voiceFeed)
        world.voiceFeed->yield(world.voiceId);
    fdn::testing::runUntilIdle();
    voices = controller->statusMenu().voiceSubmenu();
    ASSERT_TRUE(voices);
    EXPECT_EQ(voices->title(), QStringLiteral("menuBar.voiceWithName"));
}

// A host shows the layout it read and sends a click with the id of the row it showed: the voice
// arriving must leave the rows' items, and so their ids, as they were.
TEST_F(StatusBarControllerTest, AClickOnTheLayoutReadBeforeTheVoiceArrivedStillLands)
{
    make();
    const QMenu* speeds = controller->statusMenu().speedSubmenu();
    ASSERT_TRUE(speeds);
    ASSERT_FALSE(speeds->actions().isEmpty());
    const QPointer<QAction> row = speeds->actions().front();
    const float value = row->data().toFloat();

    world.voiceId = QStringLiteral("ada");
    world.voiceName = QStringLiteral("Ada");
    ASSERT_TRUE(world.voiceFeed);
    world.voiceFeed->yield(world.voiceId);
    fdn::testing::runUntilIdle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    ASSERT_TRUE(row) << "the row the host showed is gone";
    EXPECT_EQ(controller->statusMenu().speedSubmenu(), speeds);
    row->trigger();
    EXPECT_TRUE(world.calls.contains(QStringLiteral("changeSpeed ") + QString::number(value)))
        << world.calls.join(u',').toStdString();
    EXPECT_EQ(controller->statusMenu().voiceSubmenu()->title(), QStringLiteral("menuBar.voiceWithName"));
}

TEST_F(StatusBarControllerTest, ALeftClickIsThePlayZoneOnlyWhilePlayAndPauseShow)
{
    world.playPause = true;
    make();
    controller->handleActivation(QSystemTrayIcon::Trigger);
    EXPECT_EQ(world.calls, QStringList{"handlePlayClick"});
    EXPECT_TRUE(controller->iconKey().pressed);
    EXPECT_TRUE(fdn::testing::waitUntil([&] { return !controller->iconKey().pressed; }, std::chrono::seconds(2)));

    world.calls.clear();
    world.playPause = false;
    controller->handleActivation(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(world.calls.isEmpty());
    EXPECT_TRUE(controller->statusMenu().menu().isVisible());
    EXPECT_FALSE(controller->statusMenu().menu().actions().isEmpty());
    controller->dismissMenu();
    EXPECT_FALSE(controller->statusMenu().menu().isVisible());
}

TEST_F(StatusBarControllerTest, WithoutMenuBarIntegrationTheItemHidesAndIgnoresClicks)
{
    world.playPause = true;
    world.integration = false;
    make();
    EXPECT_FALSE(controller->trayIcon().isVisible());
    controller->handleActivation(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(world.calls.isEmpty());
    EXPECT_FALSE(controller->statusMenu().menu().isVisible());
}

TEST_F(StatusBarControllerTest, BufferingTurnsTheBadge)
{
    world.audio = MenuAudioState::buffering;
    make();
    const int first = controller->iconKey().bufferingFrame;
    EXPECT_TRUE(fdn::testing::waitUntil([&] { return controller->iconKey().bufferingFrame != first; },
                                        std::chrono::seconds(2)));
    world.audio = MenuAudioState::idle;
    controller->refreshButton();
    EXPECT_EQ(controller->iconKey().bufferingFrame, 0);
}

} // namespace
} // namespace vorela::statusbar
