#include "Composition/grammar_polish_registrations.h"

#include "GrammarPolish/grammar_polish_overlay_factory.h"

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
