#include "Composition/grammar_polish_registrations.h"

#include "GrammarPolish/grammar_polish_overlay_factory.h"

#include "AccessibilityKit/ax_clipboard_manager.h"
#include "Foundation/shutdown.h"
#include "Foundation/testing/run.h"
#include "Platform/Clipboard/fake_clipboard.h"
#include "ShortcutsKit/contextual_key_monitor.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

namespace vorela {
namespace {

using namespace grammarpolish;

// A paste's write is undone and its restore of the user's clipboard still waits when the card's
// Copy is pressed: the copy stays, and reads back as held.
class PolishCopyOverPendingRestore : public fdn::testing::FakeClockTest
{
protected:
    void TearDown() override
    {
        // The restore gave up in the test: nothing of it is left to run.
        manager.reset();
        fdn::testing::runUntilIdle(clock);
    }

    const Platform::Clipboard::ClipboardItem userItem{{"UTF8_STRING", "the user's own", "UTF8_STRING", 8}};
    std::shared_ptr<Platform::Clipboard::FakeClipboard> clipboard =
        std::make_shared<Platform::Clipboard::FakeClipboard>();
    std::shared_ptr<AccessibilityKit::SystemPasteboard> pasteboard =
        std::make_shared<AccessibilityKit::SystemPasteboard>(clipboard);
    fdn::ShutdownSequence shutdown;
    std::shared_ptr<AccessibilityKit::AXClipboardManager> manager = AccessibilityKit::AXClipboardManager::create(
        pasteboard, std::make_shared<AccessibilityKit::SleepingRestoreScheduler>(clock),
        AccessibilityKit::ClipboardSnapshot::defaultMaxBytesPerFlavor, std::nullopt,
        std::make_shared<AccessibilityKit::AXNoOpClipboardTelemetry>(), true, &shutdown, clock);
};

TEST_F(PolishCopyOverPendingRestore, TheCopyWinsOverTheRestore)
{
    using namespace std::chrono_literals;
    clipboard->copyFromOtherOwner(userItem);
    const auto saved = fdn::testing::runTask(manager->captureSnapshot(), clock);
    fdn::testing::runTask(manager->writeTransient(QStringLiteral("payload"), 100ms), clock);
    manager->scheduleRestore(saved, AccessibilityKit::AXClipboardManager::defaultRestoreDelay);
    fdn::testing::runUntilIdle(clock);

    // Pressed 1 ms before the restore is due.
    clock.advance(AccessibilityKit::AXClipboardManager::defaultRestoreDelay - 1ms);
    const bool held = fdn::testing::runTask(copyPolishText(clipboard, QStringLiteral("Fixed text.")),
                                            {.autoAdvance = false, .clock = &clock});
    clock.advance(1s);
    fdn::testing::runUntilIdle(clock);

    EXPECT_TRUE(held);
    EXPECT_EQ(QByteArray(Platform::Clipboard::textOf(clipboard->item())), QByteArray("Fixed text."));
    EXPECT_FALSE(manager->hasPendingRestore());
}

TEST(GrammarPolishRegistrations, OneFactoryMakesTheViewModelsAndHiddenPanels)
{
    fdn::ServiceContainer container;
    registerGrammarPolishOverlayServices(container);
    const auto factory = container.resolve(grammarPolishOverlayFactoryKey);
    ASSERT_TRUE(factory);
    EXPECT_EQ(container.resolve(grammarPolishOverlayFactoryKey), factory);
    const auto model = factory->makeViewModel();
    ASSERT_TRUE(model);
    EXPECT_EQ(model->presentation(), GrammarPolishPresentation::chevron);
    for (const GrammarPolishSurface surface :
         {GrammarPolishSurface::card, GrammarPolishSurface::chevron, GrammarPolishSurface::handoffChevron,
          GrammarPolishSurface::disableMenu}) {
        const auto panel = factory->makePanel(surface, *model);
        ASSERT_TRUE(panel);
        EXPECT_TRUE(panel->rootObject()) << int(surface);
        EXPECT_FALSE(panel->isVisible());
        EXPECT_EQ(panel->surface(), surface);
    }
}

// The watch lives as long as the feature is on, card or none: every one of our windows must keep
// its Escape (a dropdown's search field, a dialog).
TEST(GrammarPolishRegistrations, TheEscapeWatchLeavesTheKeyToOurOwnWindows)
{
    QQuickView view;
    QQmlComponent component(view.engine());
    component.setData(R"(import QtQuick
TextInput {
    property int escapes: 0
    width: 200; height: 40
    focus: true
    Keys.onEscapePressed: ++escapes
})",
                      QUrl());
    view.setContent(QUrl(), &component, component.create());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    ASSERT_TRUE(view.rootObject());
    int watched = 0;
    const auto monitor = makeGrammarPolishEscapeMonitor([&watched] { ++watched; });
    monitor->start();

    // X key code 9 is Escape, as the application's key events carry it.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, 9, 0xff1b, 0);
    QGuiApplication::sendEvent(&view, &press);

    EXPECT_EQ(watched, 1);
    EXPECT_EQ(view.rootObject()->property("escapes").toInt(), 1);
}

} // namespace
} // namespace vorela
