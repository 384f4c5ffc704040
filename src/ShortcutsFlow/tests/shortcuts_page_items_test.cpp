// The shortcuts page as Qt Quick builds it: its sections and rows, the more-shortcuts toggle,
// the speed rows' titles, recording from a row and the page's ways of ending a recording.
#include "ShortcutsFlow/shortcuts_page_view_model.h"
#include "ShortcutsFlow/tests/fake_shortcut_services.h"

#include "AppUI/tests/quick_items.h"
#include "Platform/Keyboard/fake_keyboard_layer.h"
#include "VRLDesignKit/tests/tinted_icon_scene.h"

#include "Foundation/testing/run.h"

#include <QQmlEngine>
#include <QWheelEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace ShortcutsFlow;
using namespace ShortcutsFlow::testing;
using fdn::testing::runUntilIdle;

using AppUI::testing::findItem;
using AppUI::testing::isShown;

class ShortcutsPageItemsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(640, 1200);
        page = flow.createPage(engine);
        ASSERT_NE(page, nullptr);
        page->setParentItem(window.contentItem());
        page->setSize(window.size());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        settle();
    }
    void TearDown() override
    {
        delete page;
        runUntilIdle();
    }
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            runUntilIdle();
            QTest::qWait(20);
        }
    }
    QQuickItem* item(const QString& name) { return findItem(page, name); }
    void click(QQuickItem* target)
    {
        ASSERT_NE(target, nullptr);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        settle();
    }

    std::shared_ptr<ShortcutsKit::FakeLocalKeyMonitors> monitors =
        std::make_shared<ShortcutsKit::FakeLocalKeyMonitors>();
    std::shared_ptr<FakeShortcutService> service = std::make_shared<FakeShortcutService>();
    std::shared_ptr<ShortcutsSettingsState> state = std::make_shared<ShortcutsSettingsState>();
    ShortcutsFlow::ShortcutsFlow flow{state, service, std::make_shared<FakeAnalytics>(),
                                      [this] {
        ShortcutsKit::ShortcutRecorderPlatform platform;
        platform.localMonitors = monitors;
        platform.modifierSnapshot = [] { return ShortcutsKit::EventModifierFlags(0); };
        return std::make_shared<ShortcutsPageViewModel::Recorder>(platform);
                                      }()};
    QQmlEngine engine;
    QQuickWindow window;
    QQuickItem* page = nullptr;
};

TEST_F(ShortcutsPageItemsTest, TheTextToSpeechSectionStartsCollapsedAndTheToggleShowsTheRest)
{
    ASSERT_NE(item("shortcuts.dictation.section"), nullptr);
    ASSERT_NE(item("shortcuts.tts.section"), nullptr);
    EXPECT_TRUE(isShown(item("shortcuts.dictation.pasteLastTranscript.keyBtn")));
    EXPECT_TRUE(isShown(item("shortcuts.tts.pause.keyBtn")));
    EXPECT_FALSE(isShown(item("shortcuts.tts.forward.keyBtn")));
    EXPECT_TRUE(isShown(item("shortcuts.reset.btn")));

    click(item("shortcuts.toggleMoreShortcuts.btn"));
    EXPECT_TRUE(isShown(item("shortcuts.tts.forward.keyBtn")));
    EXPECT_TRUE(isShown(item("shortcuts.tts.screenshot.keyBtn")));
}

TEST_F(ShortcutsPageItemsTest, OnlyTheModifiableHandsFreeRowOffersTheActivationChoice)
{
    EXPECT_TRUE(isShown(item("shortcut.activation.handsFree")));
    EXPECT_FALSE(isShown(item("shortcut.activation.holdToDict")));
    EXPECT_FALSE(isShown(item("shortcut.activation.pasteLastTranscript")));
}

TEST_F(ShortcutsPageItemsTest, AKeyButtonRecordsAndCollapsingTheGroupEndsTheRecording)
{
    click(item("shortcuts.toggleMoreShortcuts.btn"));
    click(item("shortcuts.tts.backward.keyBtn"));
    EXPECT_EQ(flow.viewModel()->currentRecordingField(), ShortcutsField::backward);
    EXPECT_EQ(service->recordingFlags, (std::vector<bool>{true}));

    click(item("shortcuts.toggleMoreShortcuts.btn"));
    EXPECT_EQ(flow.viewModel()->currentRecordingField(), std::nullopt);
    EXPECT_EQ(service->recordingFlags, (std::vector<bool>{true, false}));
}

// A desktop without global shortcuts (sway, GNOME): the read row says which command to bind in
// place of its key caps, in a text a screen reader reads, and nothing records.
TEST_F(ShortcutsPageItemsTest, WhereOnlyTheDesktopBindsCommandsARowNamesItsCommandAndRecordsNothing)
{
    const auto read = ShortcutsKit::KeyCombo::make(0, 0x1800);
    auto keyboard = std::make_shared<Platform::Keyboard::FakeKeyboardLayer>();
    keyboard->setCanCreateTaps(false);
    keyboard->setSessionTrigger({0, 0x1800}, {Platform::Keyboard::SessionTrigger::Kind::none, std::nullopt, {}});
    service->keyboard = keyboard;
    state->setSetting(
        ShortcutsField::play,
        {ShortcutsKit::ShortcutActivationType::tap, read, false, {ShortcutsKit::ShortcutActivationType::tap}});
    settle();
    QQuickItem* bind = item("shortcut.bind.play");
    ASSERT_TRUE(isShown(bind));
    EXPECT_TRUE(bind->property("text").toString().contains(QStringLiteral("“vorela --action read”")))
        << bind->property("text").toString().toStdString();
    EXPECT_FALSE(isShown(item("shortcuts.tts.play.keyBtn")));
    click(bind);
    EXPECT_EQ(flow.viewModel()->currentRecordingField(), std::nullopt);
    EXPECT_TRUE(service->recordingFlags.empty());
}

TEST_F(ShortcutsPageItemsTest, AClickOnTheEmptyPageEndsTheRecording)
{
    click(item("shortcuts.dictation.holdToDict.keyBtn"));
    ASSERT_EQ(flow.viewModel()->currentRecordingField(), ShortcutsField::holdToDict);
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, QPoint(320, 1180));
    settle();
    EXPECT_EQ(flow.viewModel()->currentRecordingField(), std::nullopt);
}

TEST_F(ShortcutsPageItemsTest, ScrollingThePageEndsTheRecording)
{
    window.resize(640, 300);
    page->setSize(window.size());
    settle();
    click(item("shortcuts.dictation.holdToDict.keyBtn"));
    ASSERT_EQ(flow.viewModel()->currentRecordingField(), ShortcutsField::holdToDict);
    const QPointF at(320, 150);
    QWheelEvent wheel(at, window.mapToGlobal(at), QPoint(0, -120), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // After the clicks on QtTest's clock, which the program's earlier tests have run ahead of real
    // time: a wheel stamped before the flickable's last press moves nothing.
    wheel.setTimestamp(ulong(QTest::lastMouseTimestamp) + 1);
    QCoreApplication::sendEvent(&window, &wheel);
    settle();
    EXPECT_EQ(flow.viewModel()->currentRecordingField(), std::nullopt);
}

TEST_F(ShortcutsPageItemsTest, LeavingThePageEndsTheRecording)
{
    click(item("shortcuts.tts.play.keyBtn"));
    ASSERT_EQ(flow.viewModel()->currentRecordingField(), ShortcutsField::play);
    delete page;
    page = nullptr;
    runUntilIdle();
    EXPECT_EQ(flow.viewModel()->currentRecordingField(), std::nullopt);
    EXPECT_EQ(service->recordingFlags.back(), false);
}

} // namespace

namespace {

TEST(ShortcutsIconTest, EachPictureShowsInItsTintWithoutShaders)
{
    QQmlEngine engine;
    VRLDesignKit::testing::SceneWindow scene(engine, R"(
        import QtQuick
        import Vorela.ShortcutsFlow
        Item { width: 48; height: 48; ShortcutsIcon { objectName: "icon"; x: 12; y: 12; width: 24; height: 24 } }
    )");
    QQuickItem* icon = scene.item(QStringLiteral("icon"));
    ASSERT_NE(icon, nullptr);
    for (const char* name : {"vrl.edit", "vrl.retry", "xmark", "chevron.down"}) {
        for (const QColor tint : {QColor(0xc0, 0x10, 0x3c), QColor(0x10, 0x40, 0xd0)}) {
            icon->setProperty("name", QString::fromLatin1(name));
            icon->setProperty("color", tint);
            VRLDesignKit::testing::expectTintedIcon(scene.shot(), QRect(0, 0, 48, 48), scene.boxOf(icon), tint,
                                                    Qt::white, name + (" " + tint.name().toStdString()));
        }
    }
}

} // namespace
