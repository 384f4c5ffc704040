#include "StatusBar/status_bar_controller.h"
#include "status_bar_fakes.h"

#include "AppUI/playback_speed_text.h"
#include "Platform/Keyboard/fake_keyboard_layer.h"
#include "ShortcutsKit/shortcuts_service.h"
#include "ShortcutsKit/testing/recording_shortcut_logger.h"

#include "Foundation/fake_clock.h"
#include "Foundation/value.h"
#include "Foundation/testing/own_defaults.h"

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

// The shortcut service over a keyboard whose tap cannot start (no thread can, on a machine out of
// processes), then can: until the tap starts, the item shows the warning sign and the menu says
// the shortcuts do not work; once they are armed, both are as before.
TEST_F(StatusBarControllerTest, WhileTheKeyboardTapCannotStartTheItemWarnsAndTheMenuSaysSo)
{
    using namespace std::chrono_literals;
    fdn::FakeClock clock;
    const auto keyboard = std::make_shared<Platform::Keyboard::FakeKeyboardLayer>();
    const std::shared_ptr<fdn::UserDefaults> defaults = fdn::testing::ownDefaults();
    const auto service = ShortcutsKit::ShortcutsService::create(
        keyboard, std::make_shared<ShortcutsKit::testing::RecordingShortcutLogger>(), [] { return true; },
        ShortcutsKit::GestureThresholds{0.3, 0.4}, *defaults, clock);
    MenuBarServices services = world.services();
    services.shortcutsNotArmedStream = [service] { return service->tapRetryUpdates(); };
    controller = std::make_unique<StatusBarController>(StatusBarController::Dependencies{std::move(services), {}});
    fdn::testing::runUntilIdle(clock);
    const QString notArmed = QStringLiteral("menuBar.shortcutsNotArmed");
    const auto firstRow = [&]() -> const QAction* { return controller->statusMenu().menu().actions().value(0); };
    ASSERT_TRUE(firstRow());
    EXPECT_NE(firstRow()->text(), notArmed);

    keyboard->setTapStartsFail(true);
    service->start();
    fdn::testing::runUntilIdle(clock);
    for (int retry = 0; retry < 2; ++retry) {
        ASSERT_FALSE(service->isActive());
        EXPECT_EQ(statusIconLogo(controller->iconKey()), StatusIconLogo::warning) << retry;
        ASSERT_TRUE(firstRow());
        EXPECT_EQ(firstRow()->text().toStdString(), notArmed.toStdString()) << retry;
        EXPECT_FALSE(firstRow()->isEnabled());
        clock.advance(2s);
        fdn::testing::runUntilIdle(clock);
    }

    keyboard->setTapStartsFail(false);
    clock.advance(2s);
    fdn::testing::runUntilIdle(clock);
    ASSERT_TRUE(service->isActive());
    EXPECT_EQ(statusIconLogo(controller->iconKey()), StatusIconLogo::vorela);
    for (const QAction* row : controller->statusMenu().menu().actions())
        EXPECT_NE(row->text(), notArmed);
    ASSERT_TRUE(firstRow());
    EXPECT_FALSE(firstRow()->isSeparator()) << "the row's separator stayed";
    service->stop();
    controller.reset();
    fdn::testing::runUntilIdle(clock);
}

// While the signed-in user's keyring cannot be read the user stays signed in: the item shows the
// warning sign and the menu says why at its top, offering the desktop's unlock prompt for a locked
// one; readable again, both are as before.
TEST_F(StatusBarControllerTest, WhileTheKeyringCannotBeReadTheItemWarnsAndTheMenuSaysSo)
{
    struct Case
    {
        MenuKeyringState state;
        QStringList rows;
    };
    const Case cases[] = {
        {MenuKeyringState::locked, {QStringLiteral("menuBar.keyringLocked"), QStringLiteral("menuBar.unlockKeyring")}},
        {MenuKeyringState::unavailable, {QStringLiteral("menuBar.keyringUnavailable")}},
    };
    const QStringList keyringRows = {QStringLiteral("menuBar.keyringLocked"), QStringLiteral("menuBar.unlockKeyring"),
                                     QStringLiteral("menuBar.keyringUnavailable")};
    fdn::CurrentValue<MenuKeyringState> keyring(MenuKeyringState::readable);
    int unlocks = 0;
    MenuBarServices services = world.services();
    services.keyringStateStream = [&keyring] { return keyring.stream(); };
    services.unlockKeyring = [&unlocks] { ++unlocks; };
    controller = std::make_unique<StatusBarController>(StatusBarController::Dependencies{std::move(services), {}});
    fdn::testing::runUntilIdle();
    const auto rows = [&] { return controller->statusMenu().menu().actions(); };
    const auto expectNoKeyringRows = [&] {
        for (const QAction* row : rows())
            EXPECT_FALSE(keyringRows.contains(row->text())) << row->text().toStdString();
    };
    expectNoKeyringRows();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows.first().toStdString());
        keyring.set(c.state);
        fdn::testing::runUntilIdle();
        EXPECT_EQ(statusIconLogo(controller->iconKey()), StatusIconLogo::warning);
        ASSERT_GE(rows().size(), c.rows.size());
        for (qsizetype i = 0; i < c.rows.size(); ++i)
            EXPECT_EQ(rows().at(i)->text().toStdString(), c.rows.at(i).toStdString());
        EXPECT_FALSE(rows().at(0)->isEnabled()) << "the notice is no command";
        if (c.rows.size() > 1) {
            QAction* unlock = rows().at(1);
            EXPECT_TRUE(unlock->isEnabled());
            unlock->trigger();
            EXPECT_EQ(unlocks, 1);
        }
    }

    keyring.set(MenuKeyringState::readable);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(statusIconLogo(controller->iconKey()), StatusIconLogo::vorela);
    expectNoKeyringRows();
    ASSERT_FALSE(rows().isEmpty());
    EXPECT_FALSE(rows().first()->isSeparator()) << "the notice's separator stayed";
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
