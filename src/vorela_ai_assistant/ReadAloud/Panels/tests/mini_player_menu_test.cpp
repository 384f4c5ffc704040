#include "ReadAloud/Panels/mini_player_menu.h"
#include "mini_player_fakes.h"

#include "ShortcutsKit/key_code_transformer.h"
#include "ShortcutsKit/keys.h"
#include "ShortcutsKit/tests/fake_layout.h"

#include "Platform/Keyboard/testing/session_kinds.h"

#include <QMenu>
#include <gtest/gtest.h>

namespace vorela::readaloud {
namespace {

using namespace ShortcutsKit;

class MiniPlayerMenuTest : public ::testing::Test, public testing::MiniPlayerHarness
{
protected:
    std::unique_ptr<QMenu> menu()
    {
        auto built = makeMiniPlayerMenu(model);
        log.clear();
        return built;
    }

    static QStringList titles(const QMenu& m)
    {
        QStringList out;
        for (QAction* a : m.actions())
            out << (a->isSeparator() && a->text().isEmpty() ? QStringLiteral("---") : a->text());
        return out;
    }

    static QAction* find(const QMenu& m, const QString& title)
    {
        for (QAction* a : m.actions())
            if (a->text() == title)
                return a;
        return nullptr;
    }
};

TEST(MiniPlayerMenuKeys, KeyEquivalentsOnlyForOnePrintableKey)
{
    struct Case
    {
        const char* label;
        int keyCode;
        int carbon;
        bool modifierOnly;
        bool doubled;
        QKeySequence expected;
    };
    const int cmdShift = CarbonModifier::command | CarbonModifier::shift;
    const Case cases[] = {
        {"S", 1, cmdShift, false, false, QKeySequence(Qt::MetaModifier | Qt::ShiftModifier | Qt::Key_S)},
        {"s", 1, CarbonModifier::option | CarbonModifier::control, false, false,
         QKeySequence(Qt::AltModifier | Qt::ControlModifier | Qt::Key_S)},
        {"]", 30, CarbonModifier::command, false, false, QKeySequence(Qt::MetaModifier | Qt::Key_BracketRight)},
        {"F5", 96, CarbonModifier::command, false, false, QKeySequence()},
        {"", 0, CarbonModifier::command, true, false, QKeySequence()},
        {"S", 1, CarbonModifier::command, false, true, QKeySequence()},
        {"Space", 49, CarbonModifier::command, false, false, QKeySequence()},
        {"é", 1, CarbonModifier::command, false, false, QKeySequence()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(menuKeyEquivalent(QString::fromUtf8(c.label), c.keyCode, c.carbon, c.modifierOnly, c.doubled),
                  c.expected)
            << c.label;
    EXPECT_TRUE(menuKeyEquivalent(KeyComboPtr(), nullptr).isEmpty());
}

TEST_F(MiniPlayerMenuTest, StepsShowTheKeysThatWorkInThisSessionAndNoneWhereNoKeyDoes)
{
    namespace session = Platform::Keyboard::testing;
    auto layout = std::make_unique<Platform::FakeKeyboardLayoutSource>();
    layout->layout = ShortcutsKit::testing::usLikeLayout();
    const auto labels = std::make_shared<KeyCodeTransformer>(std::move(layout));
    const struct
    {
        const session::SessionKind& session;
        QKeySequence shown;
    } cases[] = {
        {session::x11Session, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_K)},
        {session::kdeReboundSession, QKeySequence(Qt::META | Qt::SHIFT | Qt::Key_A)},
        {session::gnomeSession, QKeySequence()},
    };
    for (const auto& c : cases) {
        const session::PlayedSession played(c.session, {{40, 0x1800}});
        MiniPlayerViewModel::Services s = services();
        s.prefs.increaseSpeedShortcut = [] { return KeyCombo::make(40, 0x1800); };
        s.keyLabels = labels;
        s.keyboard = played.keyboard();
        MiniPlayerViewModel sessionModel(
            s, [] {}, [](bool) {});
        const auto built = makeMiniPlayerMenu(sessionModel);
        QAction* speedUp = find(*built, QStringLiteral("Speed Up"));
        ASSERT_NE(speedUp, nullptr) << c.session.name;
        EXPECT_EQ(speedUp->shortcut(), c.shown) << c.session.name;
    }
}

TEST_F(MiniPlayerMenuTest, ItemsInOrder)
{
    const auto m = menu();
    EXPECT_EQ(titles(*m),
              (QStringList{"Voice", "Speed", "Speed Up", "Slow Down", "Sentence Back", "Sentence Forward", "---",
                           "Show Player", "Show Subtitles", "Cancel Playback"}));
}

TEST_F(MiniPlayerMenuTest, SpeedMenuMarksTheCurrentRateAndReportsItsOpening)
{
    audio.rate = 1.35f;
    speedAsWPM = true;
    const auto m = menu();
    QMenu* speeds = m->findChild<QMenu*>(QStringLiteral("speedMenu"));
    ASSERT_NE(speeds, nullptr);
    const QStringList labels = titles(*speeds);
    ASSERT_EQ(labels.size(), 13);
    EXPECT_EQ(labels.front(), QStringLiteral("80 WPM"));
    EXPECT_EQ(labels.at(5), QStringLiteral("270 WPM"));
    EXPECT_EQ(labels.back(), QStringLiteral("900 WPM"));
    QStringList checked;
    for (QAction* a : speeds->actions())
        if (a->isChecked())
            checked << a->text();
    EXPECT_EQ(checked, QStringList{QStringLiteral("270 WPM")});

    Q_EMIT speeds->aboutToShow();
    speeds->actions().at(4)->trigger();
    EXPECT_EQ(log, (QStringList{"speedPickerOpened", "event:select_speed", "changeSpeed(1.2)"}));
}

TEST_F(MiniPlayerMenuTest, VoiceMenuGroupsSectionsAndChoosesByList)
{
    audio.voiceId = QStringLiteral("v1");
    sections = {
        {MenuBarVoiceMenuSection::Kind::selected, QString(), {{"v1", "Ada", "British", true}}},
        {MenuBarVoiceMenuSection::Kind::featured, QStringLiteral("Featured"), {{"v2", "Ben", "", false}}},
        {MenuBarVoiceMenuSection::Kind::language,
         QStringLiteral("German"),
         {{"v3", "Clara", "A rather long description of the voice", false}}},
    };
    listedVoiceIds = {QStringLiteral("v2")};
    const auto m = menu();
    EXPECT_EQ(m->actions().front()->text(), QStringLiteral("menuBar.voiceWithName"));
    QMenu* voices = m->findChild<QMenu*>(QStringLiteral("voiceMenu"));
    ASSERT_NE(voices, nullptr);
    EXPECT_EQ(titles(*voices),
              (QStringList{"Ada - British", "---", "menuBar.featuredVoices", "Ben", "---", "German",
                           "Clara - A rather long descr...", "---", "menuBar.showMoreVoices"}));
    EXPECT_TRUE(find(*voices, QStringLiteral("Ada - British"))->isChecked());

    Q_EMIT voices->aboutToShow();
    find(*voices, QStringLiteral("Ada - British"))->trigger(); // already current: nothing
    find(*voices, QStringLiteral("Ben"))->trigger();
    find(*voices, QStringLiteral("Clara - A rather long descr..."))->trigger();
    find(*voices, QStringLiteral("menuBar.showMoreVoices"))->trigger();
    EXPECT_EQ(log,
              (QStringList{"voicePickerOpened", "refreshCatalog", "event:select_voice", "changeVoice:v2",
                           "event:select_voice", "store:voiceId", "event:show_more_voices", "showMainWindow"}));
    // A voice in none of the lists is still selected by its id, and stored.
    EXPECT_EQ(audio.calls, QStringList{QStringLiteral("selectVoice:v3")});
    EXPECT_EQ(prefsVoiceId, QStringLiteral("v3"));
}

TEST_F(MiniPlayerMenuTest, WithoutSectionsOnlyShowMoreVoices)
{
    const auto m = menu();
    QMenu* voices = m->findChild<QMenu*>(QStringLiteral("voiceMenu"));
    ASSERT_NE(voices, nullptr);
    EXPECT_EQ(titles(*voices), QStringList{QStringLiteral("menuBar.showMoreVoices")});
}

TEST_F(MiniPlayerMenuTest, SwitchesAndCancel)
{
    auto m = menu();
    find(*m, QStringLiteral("Show Subtitles"))->trigger();
    find(*m, QStringLiteral("Show Player"))->trigger();
    find(*m, QStringLiteral("Cancel Playback"))->trigger();
    EXPECT_EQ(log,
              (QStringList{"event:toggle_subtitles", "subtitlesMode:off", "store:showSubtitles", "onSubtitlesToggle:0",
                           "event:toggle_show_player", "store:showMiniPlayer", "onClose", "event:cancel_playback",
                           "stop", "playerShouldDismiss"}));
}

} // namespace
} // namespace vorela::readaloud
