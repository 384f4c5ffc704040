#include "ReadAloud/Panels/player_window_manager.h"
#include "AppUI/testing/panel_forms.h"
#include "mini_player_fakes.h"
#include "stepped_animations.h"

#include "Foundation/testing/run.h"
#include "Foundation/user_defaults.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QScreen>
#include <QUuid>
#include <gtest/gtest.h>

namespace vorela::readaloud {
namespace {

using namespace std::chrono_literals;
using testing::FakeMiniPlayerControls;
using testing::FakeMiniPlayerPlayback;

class FakeSettings final : public PlayerWindowSettings
{
public:
    bool showMiniPlayer() const override { return m_showMiniPlayer; }
    bool showSubtitles() const override { return m_showSubtitles; }
    void setShowSubtitles(bool value) override
    {
        stored << QStringLiteral("showSubtitles=%1").arg(value);
        setSubtitles(value);
    }
    bool hideMiniPlayer() const override { return m_hide; }
    double autoHideMiniPlayerDelay() const override { return m_delay; }

    void setPlayer(bool value)
    {
        m_showMiniPlayer = value;
        Q_EMIT showMiniPlayerChanged();
    }
    void setSubtitles(bool value)
    {
        m_showSubtitles = value;
        Q_EMIT showSubtitlesChanged();
    }
    void setHide(bool hide, double delay)
    {
        m_hide = hide;
        m_delay = delay;
        Q_EMIT hideMiniPlayerChanged();
        Q_EMIT autoHideMiniPlayerDelayChanged();
    }

    QStringList stored;
    bool m_showMiniPlayer = true;
    bool m_showSubtitles = false;
    bool m_hide = false;
    double m_delay = 5;
};

class NoSubtitles final : public SubtitlesPlaybackSource
{
public:
    std::optional<QString> currentFullText() const override { return QStringLiteral("Read aloud."); }
    std::optional<TextRange> currentWordRange() const override { return std::nullopt; }
};

class PlayerWindowManagerTest : public fdn::testing::FakeClockTest
{
protected:
    void TearDown() override
    {
        manager.reset();
        fdn::testing::runUntilIdle();
    }

    void start()
    {
        manager = std::make_unique<PlayerWindowManager>(
            PlayerWindowManager::Dependencies{
                .audioService = audio,
                .subtitlesSource = subtitles,
                .settings = settings,
                .defaults = *defaults,
                .center = center,
                .makeMiniPlayer =
                    [this](std::function<void()> onClose, std::function<void(bool)> onSubtitlesToggle) {
            return std::make_unique<MiniPlayerViewModel>(
                MiniPlayerViewModel::Services{
                    .audioService = audio,
                    .interactor = controls,
                    .cornerRaw = [this] { return static_cast<int>(defaults->integer(screenCornerKey)); },
                    .postPlayerShouldDismiss = [this] { center.post(playerShouldDismissNotification); }},
                std::move(onClose), std::move(onSubtitlesToggle));
                },
                .isLoggedIn = [this] { return loggedIn; },
                .panelsTakeTheKeyboard = panelsTakeTheKeyboard,
                .telemetry = [this](const PanelTelemetryEvent& e) { events.push_back(e); },
                .trackSubtitlesClosed = [] {},
                .usableFrame =
                    [this](const QScreen& screen) {
            return usable.value_or(QRectF(screen.availableGeometry()));
                },
            .dockClient = [this](bool shown) { dockShown = shown; },
            .mainScreen = [] { return QGuiApplication::primaryScreen(); }, .forms = AppUI::testing::x11PanelForms(),
            .engine = &engine, .canShowPanel = canShowPanel, .clock = clock,
            .returnFreedHeap = [this] { ++heapReturns; },
        });
        fdn::testing::runUntilIdle();
    }

    QStringList names() const
    {
        QStringList out;
        for (const auto& e : events)
            out << e.name;
        return out;
    }

    QRectF screenFrame() const { return QRectF(QGuiApplication::primaryScreen()->availableGeometry()); }

    void play(MiniPlayerAudioState state)
    {
        audio.setState(state);
        fdn::testing::runUntilIdle();
    }

    void wait(fdn::Duration d)
    {
        clock.advance(d);
        fdn::testing::runUntilIdle();
    }

    QStringList log;
    FakeMiniPlayerPlayback audio;
    FakeMiniPlayerControls controls{log};
    NoSubtitles subtitles;
    FakeSettings settings;
    fdn::NotificationCenter center;
    std::shared_ptr<fdn::UserDefaults> defaults = fdn::UserDefaults::suite(
        QStringLiteral("player-window-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    QQmlEngine engine;
    bool loggedIn = true;
    bool panelsTakeTheKeyboard = false;
    // The panels that cannot show now, and every panel the manager asked about.
    QStringList leftOut;
    QStringList asked;
    std::function<bool(const QString&)> canShowPanel = [this](const QString& panel) {
        asked << panel;
        return !leftOut.contains(panel);
    };
    std::optional<QRectF> usable;
    bool dockShown = false;
    int heapReturns = 0;
    std::vector<PanelTelemetryEvent> events;
    std::unique_ptr<PlayerWindowManager> manager;
};

TEST_F(PlayerWindowManagerTest, AtLaunchNothingShowsAndNothingIsReported)
{
    defaults->set(screenCornerKey, 3);
    settings.m_showSubtitles = true;
    start();
    EXPECT_EQ(manager->panel(), nullptr);
    EXPECT_EQ(manager->subtitlesPanel(), nullptr);
    EXPECT_EQ(defaults->integer(screenCornerKey), 1);
    EXPECT_TRUE(names().isEmpty());
}

// A switch of the subtitles with no player on screen (at launch, between readings) is kept for
// the next reading; only a sounding reading with no player to carry them fails to show them.
TEST_F(PlayerWindowManagerTest, ASubtitlesSwitchWithNoPlayerOnScreenWaitsForTheNextReading)
{
    using State = MiniPlayerAudioState;
    struct Case
    {
        const char* name;
        std::vector<State> reading;
        bool playerSwitchedOn;
        bool subtitles;
        QStringList reported;
        bool cardShown;
    };
    const QString failed = QStringLiteral("subtitles.display.failed");
    const Case cases[] = {
        {"no reading yet, on", {}, true, true, {}, false},
        {"no reading yet, off", {}, true, false, {}, false},
        {"an ended reading, on", {State::playing, State::idle}, true, true, {}, false},
        {"a paused reading's hidden player, on", {State::playing, State::paused}, true, true, {}, false},
        {"a reading's player, on", {State::playing}, true, true, {QStringLiteral("subtitles.started")}, true},
        {"a reading's player, off", {State::playing}, true, false, {QStringLiteral("subtitles.stopped")}, false},
        {"a reading with the player switched off, on", {State::playing}, false, true, {failed}, false},
        {"a reading with the player switched off, off", {State::playing}, false, false, {}, false},
    };
    for (const Case& c : cases) {
        settings.m_showMiniPlayer = c.playerSwitchedOn;
        settings.m_showSubtitles = !c.subtitles;
        settings.m_hide = true;
        settings.m_delay = 5;
        audio.setState(State::idle);
        start();
        for (State state : c.reading)
            play(state);
        wait(5s);
        events.clear();

        settings.setSubtitles(c.subtitles);
        fdn::testing::runUntilIdle();
        EXPECT_EQ(names(), c.reported) << c.name << ": " << names().join(u' ').toStdString();
        FloatingSubtitlesPanel* card = manager->subtitlesPanel();
        EXPECT_EQ(card && card->isVisible(), c.cardShown) << c.name;
        for (const PanelTelemetryEvent& e : events) {
            if (e.name != failed)
                continue;
            EXPECT_TRUE(e.warning) << c.name;
            EXPECT_EQ(e.featureArea, QStringLiteral("subtitles")) << c.name;
            EXPECT_EQ(e.attributes.value(QStringLiteral("subtitles.failure_reason")).toString(),
                      QStringLiteral("mini_player_unavailable"))
                << c.name;
        }

        // The next shown player brings the subtitles as last chosen.
        settings.setPlayer(true);
        play(State::playing);
        ASSERT_NE(manager->panel(), nullptr) << c.name;
        card = manager->subtitlesPanel();
        EXPECT_EQ(card && card->isVisible(), c.subtitles) << c.name;
        manager.reset();
        fdn::testing::runUntilIdle();
    }
}

TEST_F(PlayerWindowManagerTest, PlayingShowsThePlayerTopRightWithTheSubtitlesBelowOnce)
{
    settings.m_showSubtitles = true;
    start();
    events.clear();
    play(MiniPlayerAudioState::playing);
    FloatingPlayerPanel* panel = manager->panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->flags() & Qt::WindowDoesNotAcceptFocus, Qt::WindowDoesNotAcceptFocus);
    EXPECT_EQ(panel->size(), QSize(130, 26));
    const QRectF frame = screenFrame();
    EXPECT_EQ(panel->geometry().right() + 1, frame.right() - 16);
    EXPECT_EQ(panel->y(), frame.top() + 16);
    EXPECT_TRUE(dockShown);

    FloatingSubtitlesPanel* card = manager->subtitlesPanel();
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(card->transientParent(), panel);
    EXPECT_EQ(card->size(), QSize(185, 96));
    EXPECT_EQ(card->y(), panel->y() + panel->height() + 8);
    EXPECT_EQ(card->x() + card->width(), panel->x() + panel->width() + 8);
    EXPECT_FALSE(manager->subtitlesLayoutState().isAbovePlayer());

    EXPECT_EQ(names(), (QStringList{"subtitles.started", "mini_player.shown"}));
    const QVariantMap shown = events[1].attributes;
    EXPECT_EQ(shown.value(QStringLiteral("mini_player.display_reason")).toString(), QStringLiteral("audio_active"));
    EXPECT_EQ(shown.value(QStringLiteral("mini_player.screen_corner")).toString(), QStringLiteral("1"));
    EXPECT_EQ(shown.value(QStringLiteral("mini_player.subtitles_visible")), QVariant(true));
    EXPECT_EQ(shown.value(QStringLiteral("mini_player.audio_state")).toString(), QStringLiteral("playing"));
    EXPECT_EQ(events[0].attributes.value(QStringLiteral("subtitles.width")).toInt(), 185);

    events.clear();
    play(MiniPlayerAudioState::buffering);
    play(MiniPlayerAudioState::playing);
    EXPECT_TRUE(names().isEmpty());
}

TEST_F(PlayerWindowManagerTest, ThePanelsAreBuiltOnlyOnceTheReadingSounds)
{
    settings.m_showSubtitles = true;
    audio.sounding = false;
    start();
    events.clear();
    play(MiniPlayerAudioState::buffering);
    play(MiniPlayerAudioState::playing);
    EXPECT_EQ(manager->panel(), nullptr);
    EXPECT_EQ(manager->subtitlesPanel(), nullptr);
    EXPECT_TRUE(names().isEmpty());

    audio.startSound();
    fdn::testing::runUntilIdle();
    ASSERT_NE(manager->panel(), nullptr);
    EXPECT_TRUE(manager->panel()->isVisible());
    ASSERT_NE(manager->subtitlesPanel(), nullptr);
    EXPECT_TRUE(manager->subtitlesPanel()->isVisible());
    EXPECT_EQ(names(), (QStringList{QStringLiteral("subtitles.started"), QStringLiteral("mini_player.shown")}));
}

TEST_F(PlayerWindowManagerTest, AReadingThatDoesNotSoundShowsThePlayerAfterTheWaitAndAnEndedOneNever)
{
    audio.sounding = false;
    start();
    play(MiniPlayerAudioState::buffering);
    wait(PlayerWindowManager::soundWaitLimit - 1ms);
    EXPECT_EQ(manager->panel(), nullptr);
    wait(1ms);
    ASSERT_NE(manager->panel(), nullptr);
    EXPECT_TRUE(manager->panel()->isVisible());

    manager.reset();
    fdn::testing::runUntilIdle();
    play(MiniPlayerAudioState::idle);
    start();
    play(MiniPlayerAudioState::buffering);
    play(MiniPlayerAudioState::idle);
    wait(PlayerWindowManager::soundWaitLimit);
    EXPECT_EQ(manager->panel(), nullptr);
}

TEST_F(PlayerWindowManagerTest, NoPlayerOutsideTheLoggedInState)
{
    loggedIn = false;
    start();
    play(MiniPlayerAudioState::playing);
    EXPECT_EQ(manager->panel(), nullptr);
    EXPECT_FALSE(dockShown);
}

// Where every panel that maps takes the keyboard from the user's window, a reading builds no
// player and no subtitles, whatever the switches do meanwhile, and reports no failure for it.
TEST_F(PlayerWindowManagerTest, WhereAPanelTakesTheKeyboardAReadingShowsNoPlayerAndNoSubtitles)
{
    panelsTakeTheKeyboard = true;
    settings.m_showSubtitles = true;
    start();
    play(MiniPlayerAudioState::buffering);
    play(MiniPlayerAudioState::playing);
    wait(PlayerWindowManager::soundWaitLimit);
    settings.setSubtitles(false);
    settings.setSubtitles(true);
    settings.setPlayer(false);
    settings.setPlayer(true);
    fdn::testing::runUntilIdle();
    play(MiniPlayerAudioState::paused);
    play(MiniPlayerAudioState::playing);
    EXPECT_EQ(manager->panel(), nullptr);
    EXPECT_EQ(manager->subtitlesPanel(), nullptr);
    EXPECT_FALSE(dockShown);
    EXPECT_TRUE(names().isEmpty()) << names().join(u' ').toStdString();
}

// A panel that cannot show now (its window would need a thread that cannot start) is left out:
// the reading plays on without it, and the reading's next change shows it once it can.
TEST_F(PlayerWindowManagerTest, APanelThatCannotShowNowIsLeftOutUntilTheReadingChangesOnceItCan)
{
    const QString player = QStringLiteral("Read aloud player");
    const QString subtitles = QStringLiteral("Subtitles");
    settings.m_showSubtitles = true;
    leftOut = {player};
    start();
    play(MiniPlayerAudioState::playing);
    EXPECT_EQ(manager->panel(), nullptr);
    EXPECT_FALSE(dockShown);
    EXPECT_FALSE(manager->isFollowingScreen());
    EXPECT_EQ(asked, QStringList{player});
    EXPECT_FALSE(names().contains(QStringLiteral("mini_player.shown"))) << names().join(u' ').toStdString();

    // The player can show again, the subtitles still not.
    leftOut = {subtitles};
    play(MiniPlayerAudioState::paused);
    play(MiniPlayerAudioState::playing);
    ASSERT_NE(manager->panel(), nullptr);
    EXPECT_TRUE(manager->panel()->isVisible());
    EXPECT_EQ(manager->subtitlesPanel(), nullptr);
    EXPECT_FALSE(names().contains(QStringLiteral("subtitles.started")));

    // On screen, the player is not asked about again; the subtitles come with the next change.
    leftOut.clear();
    asked.clear();
    settings.setSubtitles(false);
    settings.setSubtitles(true);
    fdn::testing::runUntilIdle();
    ASSERT_NE(manager->subtitlesPanel(), nullptr);
    EXPECT_TRUE(manager->subtitlesPanel()->isVisible());
    EXPECT_EQ(asked, QStringList{subtitles});
}

TEST_F(PlayerWindowManagerTest, PausingHidesAfterTheDelayUnlessPlayingResumes)
{
    struct Case
    {
        double delay;
        fdn::Duration hidesAfter;
    };
    for (const Case& c : {Case{5, 5s}, Case{0, 100ms}, Case{std::nan(""), 100ms}}) {
        events.clear();
        settings.m_hide = true;
        settings.m_delay = c.delay;
        audio.setState(MiniPlayerAudioState::idle);
        start();
        play(MiniPlayerAudioState::playing);
        FloatingPlayerPanel* first = manager->panel();
        ASSERT_NE(first, nullptr);
        play(MiniPlayerAudioState::paused);
        wait(c.hidesAfter - 1ms);
        play(MiniPlayerAudioState::playing);
        wait(c.hidesAfter * 2);
        EXPECT_TRUE(first->isVisible()) << c.delay;

        events.clear();
        play(MiniPlayerAudioState::paused);
        wait(c.hidesAfter - 1ms);
        EXPECT_TRUE(first->isVisible()) << c.delay;
        wait(1ms);
        EXPECT_FALSE(first->isVisible()) << c.delay;
        EXPECT_FALSE(manager->isFollowingScreen());
        EXPECT_FALSE(dockShown);
        ASSERT_EQ(names(), QStringList{QStringLiteral("mini_player.dismissed")}) << c.delay;
        EXPECT_EQ(events[0].attributes.value(QStringLiteral("mini_player.temporarily")), QVariant(true));
        EXPECT_EQ(events[0].attributes.value(QStringLiteral("mini_player.dismiss_reason")).toString(),
                  QStringLiteral("auto_hide"));
        EXPECT_EQ(events[0].attributes.value(QStringLiteral("mini_player.audio_state")).toString(),
                  QStringLiteral("paused"));

        // Reused after an auto-hide.
        play(MiniPlayerAudioState::playing);
        EXPECT_EQ(manager->panel(), first);
        EXPECT_TRUE(first->isVisible());
        manager.reset();
    }
}

TEST_F(PlayerWindowManagerTest, AFinishedReadingLetsItsWindowsGoWhenTheyHide)
{
    settings.m_hide = true;
    settings.m_delay = 5;
    settings.m_showSubtitles = true;
    start();
    play(MiniPlayerAudioState::playing);
    ASSERT_NE(manager->panel(), nullptr);
    ASSERT_NE(manager->subtitlesPanel(), nullptr);
    QPointer<FloatingPlayerPanel> first = manager->panel();
    events.clear();
    play(MiniPlayerAudioState::idle);
    wait(5s);
    EXPECT_EQ(manager->panel(), nullptr);
    EXPECT_EQ(manager->subtitlesPanel(), nullptr);
    EXPECT_EQ(manager->miniPlayerModel(), nullptr);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(names(), (QStringList{"subtitles.stopped", "mini_player.dismissed"}));
    EXPECT_EQ(events[1].attributes.value(QStringLiteral("mini_player.temporarily")), QVariant(true));

    // The next reading builds them again, where the last one stood.
    play(MiniPlayerAudioState::playing);
    ASSERT_NE(manager->panel(), nullptr);
    EXPECT_TRUE(manager->panel()->isVisible());
    EXPECT_EQ(manager->panel()->y(), screenFrame().top() + 16);
    ASSERT_NE(manager->subtitlesPanel(), nullptr);
    EXPECT_TRUE(manager->subtitlesPanel()->isVisible());
}

TEST_F(PlayerWindowManagerTest, TheFreedHeapGoesBackAfterTheWindowsWentUnlessTheyAreBuiltAgain)
{
    settings.m_hide = true;
    settings.m_delay = 5;
    settings.m_showSubtitles = true;
    start();
    play(MiniPlayerAudioState::playing);
    play(MiniPlayerAudioState::idle);
    wait(5s);
    ASSERT_EQ(manager->panel(), nullptr);
    EXPECT_EQ(heapReturns, 0);
    wait(PlayerWindowManager::heapReturnDelay);
    EXPECT_EQ(heapReturns, 1);

    // A reading that starts while the release is under way builds its windows and keeps them.
    play(MiniPlayerAudioState::playing);
    play(MiniPlayerAudioState::idle);
    wait(5s);
    ASSERT_EQ(manager->panel(), nullptr);
    play(MiniPlayerAudioState::playing);
    wait(PlayerWindowManager::heapReturnDelay);
    EXPECT_EQ(heapReturns, 1);
    ASSERT_NE(manager->panel(), nullptr);
    EXPECT_TRUE(manager->panel()->isVisible());
    ASSERT_NE(manager->subtitlesPanel(), nullptr);
    EXPECT_TRUE(manager->subtitlesPanel()->isVisible());

    // A paused reading keeps its windows for the resume: nothing went, nothing to hand back.
    play(MiniPlayerAudioState::paused);
    wait(5s + PlayerWindowManager::heapReturnDelay);
    ASSERT_NE(manager->panel(), nullptr);
    EXPECT_FALSE(manager->panel()->isVisible());
    EXPECT_EQ(heapReturns, 1);

    // Closed for good: the same.
    center.post(playerShouldDismissNotification);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(manager->panel(), nullptr);
    wait(PlayerWindowManager::heapReturnDelay);
    EXPECT_EQ(heapReturns, 2);
}

TEST_F(PlayerWindowManagerTest, ADismissRequestClosesForGoodAndOnlyAVisiblePlayerReportsIt)
{
    start();
    play(MiniPlayerAudioState::playing);
    ASSERT_NE(manager->panel(), nullptr);
    events.clear();
    manager->miniPlayerModel()->cancelPlayback();
    EXPECT_EQ(log, QStringList{QStringLiteral("stop")});
    EXPECT_EQ(manager->panel(), nullptr);
    ASSERT_EQ(names(), QStringList{QStringLiteral("mini_player.dismissed")});
    EXPECT_EQ(events[0].attributes.value(QStringLiteral("mini_player.dismiss_reason")).toString(),
              QStringLiteral("manual_or_logout"));
    EXPECT_EQ(events[0].attributes.value(QStringLiteral("mini_player.temporarily")), QVariant(false));

    events.clear();
    center.post(playerShouldDismissNotification);
    EXPECT_TRUE(names().isEmpty());

    play(MiniPlayerAudioState::paused);
    play(MiniPlayerAudioState::playing);
    EXPECT_NE(manager->panel(), nullptr);
}

TEST_F(PlayerWindowManagerTest, TheCloseButtonStopsAndClosesThePlayer)
{
    start();
    play(MiniPlayerAudioState::playing);
    ASSERT_NE(manager->miniPlayerModel(), nullptr);
    manager->miniPlayerModel()->close();
    EXPECT_EQ(log, QStringList{QStringLiteral("stop")});
    EXPECT_EQ(manager->panel(), nullptr);
    fdn::testing::runUntilIdle();
}

TEST_F(PlayerWindowManagerTest, TheShowPlayerSwitch)
{
    start();
    play(MiniPlayerAudioState::playing);
    events.clear();
    settings.setPlayer(false);
    EXPECT_EQ(manager->panel(), nullptr);
    ASSERT_EQ(names(), QStringList{QStringLiteral("mini_player.dismissed")});
    EXPECT_EQ(events[0].attributes.value(QStringLiteral("mini_player.dismiss_reason")).toString(),
              QStringLiteral("manual_or_logout"));

    play(MiniPlayerAudioState::paused);
    EXPECT_EQ(manager->panel(), nullptr);
    settings.setPlayer(true);
    ASSERT_NE(manager->panel(), nullptr);
    EXPECT_TRUE(manager->panel()->isVisible());
}

TEST_F(PlayerWindowManagerTest, SignOutClosesThePlayerAnAnonymousUserAloneDoesNothing)
{
    start();
    manager->setSignedIn(false);
    play(MiniPlayerAudioState::playing);
    manager->setSignedIn(false); // still nobody signed in
    EXPECT_NE(manager->panel(), nullptr);
    manager->setSignedIn(true);
    manager->setSignedIn(false);
    EXPECT_EQ(manager->panel(), nullptr);
}

TEST_F(PlayerWindowManagerTest, ADropInACornerStoresItAndPlacesTheSubtitlesOnThatSide)
{
    settings.m_showSubtitles = true;
    start();
    play(MiniPlayerAudioState::playing);
    events.clear();
    manager->handleCornerChanged(ScreenCorner::bottomLeft);
    FloatingPlayerPanel* panel = manager->panel();
    const QRectF frame = screenFrame();
    panel->setPosition(windowOrigin(ScreenCorner::bottomLeft, QSizeF(panel->size()), frame, 16).toPoint());
    fdn::testing::runUntilIdle();
    EXPECT_EQ(defaults->integer(screenCornerKey), 2);
    ASSERT_EQ(names(), QStringList{QStringLiteral("mini_player.position.changed")});
    EXPECT_EQ(events[0].attributes.value(QStringLiteral("mini_player.position_source")).toString(),
              QStringLiteral("corner_changed"));
    EXPECT_EQ(events[0].attributes.value(QStringLiteral("mini_player.screen_corner")).toString(), QStringLiteral("2"));
    EXPECT_TRUE(manager->miniPlayerModel()->isLeftCorner());

    // No room below a bottom corner: the card stands above, its left edge 8 px out.
    FloatingSubtitlesPanel* card = manager->subtitlesPanel();
    EXPECT_TRUE(manager->subtitlesLayoutState().isAbovePlayer());
    EXPECT_TRUE(manager->subtitlesLayoutState().isOnLeftSide());
    EXPECT_TRUE(card->isAbovePlayer);
    EXPECT_EQ(card->x(), panel->x() - 8);
    EXPECT_EQ(card->y() + card->height(), panel->y() - 8);
}

TEST_F(PlayerWindowManagerTest, TheDockComingInMakesABottomPlayerGlideUpOnce)
{
    start();
    play(MiniPlayerAudioState::playing);
    manager->handleCornerChanged(ScreenCorner::bottomRight);
    wait(100ms);
    testing::advanceAnimations(200);
    FloatingPlayerPanel* panel = manager->panel();
    const QRectF frame = screenFrame();
    wait(100ms);
    ASSERT_EQ(panel->y() + panel->height(), frame.bottom() - 16);

    events.clear();
    usable = frame.adjusted(0, 0, 0, -60);
    wait(100ms);
    wait(100ms); // a step before the glide has arrived reports nothing
    testing::advanceAnimations(200);
    wait(100ms);
    EXPECT_EQ(panel->y() + panel->height(), frame.bottom() - 60 - 16);
    ASSERT_EQ(names(), QStringList{QStringLiteral("mini_player.position.changed")});
    EXPECT_EQ(events[0].attributes.value(QStringLiteral("mini_player.position_source")).toString(),
              QStringLiteral("dock_visibility_changed"));
}

TEST_F(PlayerWindowManagerTest, TheSubtitlesSizeIsRemembered)
{
    struct Case
    {
        QJsonValue width;
        QJsonValue height;
        QSize expected;
    };
    const Case cases[] = {
        {400.0, 200.0, QSize(400, 200)},
        {0.0, 150.0, QSize(185, 150)},
        {-5.0, QJsonValue(), QSize(185, 96)},
        {QStringLiteral("nan"), 120.0, QSize(185, 120)},
    };
    for (const Case& c : cases) {
        defaults->set(subtitlesWidthKey, c.width);
        defaults->set(subtitlesHeightKey, c.height);
        settings.m_showSubtitles = true;
        audio.setState(MiniPlayerAudioState::playing);
        start();
        ASSERT_NE(manager->subtitlesPanel(), nullptr);
        EXPECT_EQ(manager->subtitlesPanel()->size(), c.expected);
        manager.reset();
    }
    start();
    manager->subtitlesPanel()->onResizeEnd(QSize(321, 123));
    EXPECT_EQ(defaults->doubleValue(subtitlesWidthKey), 321);
    EXPECT_EQ(defaults->doubleValue(subtitlesHeightKey), 123);
}

TEST_F(PlayerWindowManagerTest, ClosingTheCardTurnsTheSettingOffAndTheMenuOnlyTogglesThePanel)
{
    settings.m_showSubtitles = true;
    start();
    play(MiniPlayerAudioState::playing);
    ASSERT_NE(manager->subtitlesPanel(), nullptr);
    events.clear();
    QMetaObject::invokeMethod(manager->subtitlesPanel()->rootObject()->property("model").value<QObject*>(), "close");
    EXPECT_EQ(settings.stored, QStringList{QStringLiteral("showSubtitles=0")});
    EXPECT_EQ(manager->subtitlesPanel(), nullptr);
    EXPECT_EQ(names(), QStringList{QStringLiteral("subtitles.stopped")});

    manager->miniPlayerModel()->setShowSubtitles(true);
    EXPECT_NE(manager->subtitlesPanel(), nullptr);
}

} // namespace
} // namespace vorela::readaloud
