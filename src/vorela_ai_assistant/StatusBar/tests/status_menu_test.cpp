#include "StatusBar/status_menu.h"
#include "status_bar_fakes.h"

#include "Platform/Keyboard/testing/session_kinds.h"
#include "ShortcutsKit/key_code_transformer.h"
#include "ShortcutsKit/tests/fake_layout.h"

#include "Foundation/testing/run.h"

#include <QMenu>
#include <gtest/gtest.h>

namespace vorela::statusbar {
namespace {

using testing::World;

// Titles as shown: "---" for separators, "*" before checked items, "~" before disabled ones.
QStringList titles(const QMenu& menu)
{
    QStringList out;
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            out.append(QStringLiteral("---"));
            continue;
        }
        QString text = action->text();
        if (action->isChecked())
            text.prepend(QLatin1Char('*'));
        if (!action->isEnabled())
            text.prepend(QLatin1Char('~'));
        out.append(text);
    }
    return out;
}

QAction* find(const QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

readaloud::MenuBarVoiceMenuItem row(const char* id, const char* name, const char* subtitle = "", bool avatar = false)
{
    return {QString::fromLatin1(id), QString::fromLatin1(name), QString::fromLatin1(subtitle), avatar};
}

class StatusMenuTest : public ::testing::Test
{
protected:
    World world;
    std::unique_ptr<MenuBarViewModel> model;
    std::unique_ptr<StatusMenu> menu;

    void build()
    {
        model = std::make_unique<MenuBarViewModel>(world.services());
        fdn::testing::runUntilIdle();
        menu = std::make_unique<StatusMenu>(*model);
        menu->rebuild();
    }
};

TEST_F(StatusMenuTest, OnboardingShowsOnlyQuitAndSignedOutShowsSignIn)
{
    build();
    world.stateFeed->yield(ApplicationUserState::onboarding);
    fdn::testing::runUntilIdle();
    menu->rebuild();
    EXPECT_EQ(titles(menu->menu()), QStringList{"common.quit"});
    EXPECT_EQ(menu->menu().actions().front()->shortcut(), QKeySequence(Qt::ControlModifier | Qt::Key_Q));

    world.stateFeed->yield(ApplicationUserState::loggedIn);
    model->setAuthenticated(false);
    fdn::testing::runUntilIdle();
    menu->rebuild();
    EXPECT_EQ(titles(menu->menu()), (QStringList{"common.signIn", "---", "common.quit"}));
    find(menu->menu(), QStringLiteral("common.signIn"))->trigger();
    EXPECT_EQ(world.calls, QStringList{"restartOnboarding"});
    find(menu->menu(), QStringLiteral("common.quit"))->trigger();
    EXPECT_EQ(world.calls, (QStringList{"restartOnboarding", "quit"}));
    EXPECT_EQ(world.actionValues(), QStringList{"quit"});
}

TEST_F(StatusMenuTest, SignedInIdleMenuHasItsEntriesInOrderWithTheirKeys)
{
    build();
    EXPECT_EQ(
        titles(menu->menu()),
        (QStringList{"~MENUBAR.DICTATE", "menuBar.startDictating", "menuBar.pasteLastTranscript", "menuBar.microphone",
                     "---", "~MENUBAR.LISTEN", "menuBar.playSelectedText", "Voice", "menuBar.speedWithValue",
                     "menuBar.screenshotToListen", "---", "menuBar.openVorela", "menuBar.settings", "menuBar.more"}));
    EXPECT_EQ(find(menu->menu(), QStringLiteral("menuBar.pasteLastTranscript"))->shortcut(),
              QKeySequence(Qt::ControlModifier | Qt::MetaModifier | Qt::Key_V));
    EXPECT_EQ(find(menu->menu(), QStringLiteral("menuBar.settings"))->shortcut(),
              QKeySequence(Qt::ControlModifier | Qt::Key_Comma));
    EXPECT_EQ(titles(*menu->moreSubmenu()),
              (QStringList{"menuBar.helpCenter", "menuBar.sendFeedback", "menuBar.keyboardShortcuts", "---",
                           "menuBar.logOut", "---", "common.quit"}));
}

TEST_F(StatusMenuTest, TheListeningItemsShowTheKeysThatWorkInThisSessionAndNoneWhereNoKeyDoes)
{
    namespace session = Platform::Keyboard::testing;
    auto layout = std::make_unique<Platform::FakeKeyboardLayoutSource>();
    layout->layout = ShortcutsKit::testing::usLikeLayout();
    const auto labels = std::make_shared<ShortcutsKit::KeyCodeTransformer>(std::move(layout));
    const struct
    {
        const session::SessionKind& session;
        QKeySequence play;
        QKeySequence screenshot;
    } cases[] = {
        {session::x11Session, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_A),
         QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_K)},
        {session::kdeReboundSession, QKeySequence(Qt::META | Qt::SHIFT | Qt::Key_A),
         QKeySequence(Qt::META | Qt::SHIFT | Qt::Key_A)},
        {session::swaySession, QKeySequence(), QKeySequence()},
    };
    for (const auto& c : cases) {
        const session::PlayedSession played(c.session, {{0, 0x1800}, {40, 0x1800}});
        MenuBarServices services = world.services();
        services.playShortcut = [] { return ShortcutsKit::KeyCombo::make(0, 0x1800); };
        services.screenshotShortcut = [] { return ShortcutsKit::KeyCombo::make(40, 0x1800); };
        services.keyLabels = labels;
        services.keyboard = played.keyboard();
        MenuBarViewModel sessionModel(services);
        fdn::testing::runUntilIdle();
        StatusMenu sessionMenu(sessionModel);
        sessionMenu.rebuild();
        ASSERT_NE(find(sessionMenu.menu(), QStringLiteral("menuBar.playSelectedText")), nullptr) << c.session.name;
        EXPECT_EQ(find(sessionMenu.menu(), QStringLiteral("menuBar.playSelectedText"))->shortcut(), c.play)
            << c.session.name;
        EXPECT_EQ(find(sessionMenu.menu(), QStringLiteral("menuBar.screenshotToListen"))->shortcut(), c.screenshot)
            << c.session.name;
    }
}

TEST_F(StatusMenuTest, EachEntryReachesItsService)
{
    build();
    const std::pair<const char*, const char*> entries[] = {
        {"menuBar.startDictating", "startHandsFreeDictation"},
        {"menuBar.screenshotToListen", "playScreenshot"},
        {"menuBar.openVorela", "showMainWindow"},
        {"menuBar.settings", "openSettings"},
    };
    for (const auto& [title, call] : entries) {
        world.calls.clear();
        find(menu->menu(), QString::fromLatin1(title))->trigger();
        EXPECT_TRUE(world.calls.contains(QString::fromLatin1(call))) << title;
    }
    world.calls.clear();
    for (const char* title :
         {"menuBar.helpCenter", "menuBar.sendFeedback", "menuBar.keyboardShortcuts", "menuBar.logOut", "common.quit"})
        find(*menu->moreSubmenu(), QString::fromLatin1(title))->trigger();
    EXPECT_EQ(world.calls,
              (QStringList{"openHelpCenter", "showReportProblem", "openKeyboardShortcuts", "signOut", "quit"}));
    EXPECT_EQ(world.actionValues(),
              (QStringList{"screenshot_to_listen", "open_vorela", "help_center", "report_problem", "keyboard_shortcuts",
                           "quit"}));
    EXPECT_EQ(world.events.at(world.events.size() - 2).first, QStringLiteral("Logout Completed"));
}

TEST_F(StatusMenuTest, WithoutTheGrantOnlyGrantAndQuitAreEnabled)
{
    world.granted = false;
    build();
    const QList<QAction*> actions = menu->menu().actions();
    ASSERT_GE(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("menuBar.grantPermissions"));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("common.quit"));
    EXPECT_TRUE(actions[2]->isSeparator());
    int enabled = 0;
    for (const QAction* action : actions)
        enabled += action->isEnabled() ? 1 : 0;
    EXPECT_EQ(enabled, 2);
    actions[0]->trigger();
    EXPECT_EQ(world.calls, QStringList{"guidance menu_bar"});
}

TEST_F(StatusMenuTest, DictationAndPauseItemsFollowTheirStates)
{
    struct Case
    {
        MenuAudioState audio;
        bool dictating;
        QStringList expected;
    };
    const Case cases[] = {
        {MenuAudioState::playing, true, {"menuBar.stopDictating", "menuBar.replaySelectedText", "menuBar.pause"}},
        {MenuAudioState::buffering, false, {"menuBar.startDictating", "menuBar.replaySelectedText", "menuBar.pause"}},
        {MenuAudioState::paused, false, {"menuBar.startDictating", "menuBar.replaySelectedText", "menuBar.resume"}},
    };
    build();
    for (const Case& c : cases) {
        world.audio = c.audio;
        world.dictating = c.dictating;
        menu->rebuild();
        const QStringList shown = titles(menu->menu());
        for (const QString& title : c.expected)
            EXPECT_TRUE(shown.contains(title)) << title.toStdString();
    }
    world.calls.clear();
    find(menu->menu(), QStringLiteral("menuBar.resume"))->trigger();
    EXPECT_EQ(world.calls, QStringList{"togglePlayback"});
}

TEST_F(StatusMenuTest, SpeedRowsAddAnUnlistedRateAndFollowChangesInPlace)
{
    world.rate = 1.05f;
    build();
    QMenu* speeds = menu->speedSubmenu();
    ASSERT_TRUE(speeds);
    EXPECT_EQ(titles(*speeds),
              (QStringList{"0.4×", "0.6×", "0.8×", "1×", "*1.05×", "1.2×", "1.5×", "2×", "2.5×", "3×", "3.5×", "4×",
                           "4.5×", "---", "menuBar.increase005", "menuBar.decrease005"}));
    world.rate = 1.5f;
    menu->refreshSpeedSubmenu();
    EXPECT_EQ(
        titles(*speeds).mid(0, 13),
        (QStringList{"0.4×", "0.6×", "0.8×", "1×", "1.2×", "*1.5×", "2×", "2.5×", "3×", "3.5×", "4×", "4.5×", "---"}));
    world.rate = 1.0004f;
    menu->refreshSpeedSubmenu();
    EXPECT_EQ(titles(*speeds).at(3), QStringLiteral("*1×"));
    find(*speeds, QStringLiteral("2×"))->trigger();
    EXPECT_EQ(world.calls.back(), QStringLiteral("changeSpeed 2"));

    world.wpm = true;
    menu->rebuild();
    const QStringList wpm = titles(*menu->speedSubmenu());
    EXPECT_EQ(wpm.front(), QStringLiteral("80 WPM"));
    EXPECT_EQ(wpm.at(11), QStringLiteral("900 WPM"));
    EXPECT_EQ(wpm.at(13), QStringLiteral("menuBar.increase10WPM"));
}

TEST_F(StatusMenuTest, MicrophoneRowsCheckTheSelectionOrAutomatic)
{
    build();
    EXPECT_EQ(titles(*menu->microphoneSubmenu()), QStringList{"~menuBar.microphone.none"});

    world.microphones = MenuMicrophones{{{"usb", "USB & Co"}, {"int", "Internal"}}, QString()};
    menu->rebuild();
    EXPECT_EQ(titles(*menu->microphoneSubmenu()),
              (QStringList{"*menuBar.microphone.autoDetect", "---", "USB && Co", "Internal"}));
    world.microphones->selectedDeviceId = QStringLiteral("int");
    menu->rebuild();
    EXPECT_EQ(titles(*menu->microphoneSubmenu()),
              (QStringList{"menuBar.microphone.autoDetect", "---", "USB && Co", "*Internal"}));
    world.microphones->selectedDeviceId = QStringLiteral("gone");
    menu->rebuild();
    EXPECT_EQ(titles(*menu->microphoneSubmenu()),
              (QStringList{"menuBar.microphone.autoDetect", "---", "USB && Co", "Internal"}));
    find(*menu->microphoneSubmenu(), QStringLiteral("USB && Co"))->trigger();
    find(*menu->microphoneSubmenu(), QStringLiteral("menuBar.microphone.autoDetect"))->trigger();
    EXPECT_EQ(world.calls, (QStringList{"selectMicrophone usb", "selectMicrophone <default>"}));
}

TEST_F(StatusMenuTest, VoiceRowsCarryHeadersSeparatorsAndChecks)
{
    using Kind = readaloud::MenuBarVoiceMenuSection::Kind;
    world.voiceId = QStringLiteral("ada");
    world.sections = {{Kind::selected, {}, {row("ada", "Ada", "British", true)}},
                      {Kind::featured, {}, {row("ben", "Ben")}},
                      {Kind::language, QStringLiteral("English"), {row("cy", "C&Y", "", true)}}};
    build();
    QMenu* voices = menu->voiceSubmenu();
    ASSERT_TRUE(voices);
    EXPECT_EQ(voices->title(), QStringLiteral("menuBar.voiceWithName"));
    EXPECT_EQ(titles(*voices),
              (QStringList{"*Ada - British", "---", "~MENUBAR.FEATUREDVOICES", "Ben", "---", "~ENGLISH", "C&&Y", "---",
                           "menuBar.showMoreVoices"}));
    EXPECT_TRUE(world.calls.contains(QStringLiteral("prefetch ada,cy")));
    world.calls.clear();
    find(*voices, QStringLiteral("Ben"))->trigger();
    find(*voices, QStringLiteral("menuBar.showMoreVoices"))->trigger();
    EXPECT_EQ(world.calls, (QStringList{"changeToListedVoice ben", "setUnlistedVoice ben", "showMoreVoices"}));

    world.sections.clear();
    world.voiceId.clear();
    menu->rebuild();
    EXPECT_EQ(menu->voiceSubmenu()->title(), QStringLiteral("Voice"));
    EXPECT_EQ(titles(*menu->voiceSubmenu()), QStringList{"menuBar.showMoreVoices"});
}

TEST_F(StatusMenuTest, UpdateRowsSitBeforeTheShortcutsItemAndChangeInPlace)
{
    world.updater = std::make_shared<testing::FakeUpdater>();
    world.updater->value = AutoUpdateStatus::checking;
    build();
    QMenu* more = menu->moreSubmenu();
    EXPECT_EQ(titles(*more).mid(0, 6),
              (QStringList{"menuBar.helpCenter", "menuBar.sendFeedback", "---", "~Status text", "---",
                           "menuBar.keyboardShortcuts"}));
    const QList<QAction*> before = more->actions();
    menu->refreshUpdateRows();
    EXPECT_EQ(more->actions(), before);

    world.updater->set(AutoUpdateStatus::upToDate);
    menu->refreshUpdateRows();
    EXPECT_EQ(titles(*more).mid(0, 4),
              (QStringList{"menuBar.helpCenter", "menuBar.sendFeedback", "settings.general.checkForUpdates",
                           "menuBar.keyboardShortcuts"}));
    world.calls.clear();
    find(*more, QStringLiteral("settings.general.checkForUpdates"))->trigger();
    EXPECT_EQ(world.calls, QStringList{"checkForUpdates"});
}

TEST(UpdateMenuRowsTest, RowsByStatus)
{
    using Kind = UpdateMenuRow::Kind;
    World world;
    {
        MenuBarViewModel none(world.services());
        EXPECT_TRUE(makeUpdateMenuRows(none).empty());
    }
    world.updater = std::make_shared<testing::FakeUpdater>();
    MenuBarViewModel model(world.services());
    const std::pair<AutoUpdateStatus, std::vector<Kind>> cases[] = {
        {AutoUpdateStatus::available, {Kind::separator, Kind::status, Kind::action, Kind::separator}},
        {AutoUpdateStatus::readyToRelaunch, {Kind::separator, Kind::status, Kind::action, Kind::separator}},
        {AutoUpdateStatus::downloading, {Kind::separator, Kind::status, Kind::separator}},
        {AutoUpdateStatus::skipped, {Kind::action}},
    };
    for (const auto& [status, kinds] : cases) {
        world.updater->value = status;
        std::vector<Kind> got;
        for (const UpdateMenuRow& r : makeUpdateMenuRows(model))
            got.push_back(r.kind);
        EXPECT_EQ(got, kinds);
    }
}

} // namespace
} // namespace vorela::statusbar
