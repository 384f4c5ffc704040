#include "AppUI/focus_changed_modifier.h"

#include "Foundation/testing/run.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace AppUI {
namespace {

// Two windows of the application; the modifier's view is in the first.
class FocusChangedModifierTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (auto* view : {&first, &second}) {
            *view = std::make_unique<QQuickView>();
            QQmlComponent component((*view)->engine());
            component.setData("import QtQuick\nItem { width: 100; height: 100 }", QUrl());
            (*view)->setContent(QUrl(), nullptr, component.create());
            (*view)->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(view->get()));
        }
        activate(first.get());
    }

    void activate(QWindow* window)
    {
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == window; }, 2000));
        fdn::testing::runUntilIdle();
    }

    FocusChangedModifier* modifierIn(QQuickItem* view)
    {
        auto* modifier = new FocusChangedModifier(view);
        QObject::connect(modifier, &FocusChangedModifier::focusChanged,
                         [this](bool focused) { calls.push_back(focused); });
        return modifier;
    }

    std::unique_ptr<QQuickView> first;
    std::unique_ptr<QQuickView> second;
    std::vector<bool> calls;
};

TEST_F(FocusChangedModifierTest, DeclaredInQmlItReportsFocusMovingToAnotherWindowAndBack)
{
    QQmlComponent component(first->engine());
    component.setData(R"(
import QtQuick
import Vorela.AppUI
Item {
    property var calls: []
    FocusChangedModifier { onFocusChanged: (focused) => calls.push(focused) }
})",
                      QUrl());
    std::unique_ptr<QObject> created(component.create());
    auto* view = qobject_cast<QQuickItem*>(created.get());
    ASSERT_TRUE(view) << component.errorString().toStdString();
    view->setParentItem(first->rootObject());
    fdn::testing::runUntilIdle();
    // Nothing changed yet: no report on being shown.
    EXPECT_TRUE(view->property("calls").toList().isEmpty());

    activate(second.get());
    EXPECT_EQ(view->property("calls").toList(), QVariantList({false, true}));
    activate(first.get());
    EXPECT_EQ(view->property("calls").toList(), QVariantList({false, true, false, true}));
}

TEST_F(FocusChangedModifierTest, AViewOutOfItsWindowHearsNothingUntilItIsBack)
{
    auto* view = new QQuickItem(first->rootObject());
    auto* modifier = modifierIn(view);
    EXPECT_TRUE(modifier->isListening());

    view->setParentItem(nullptr);
    EXPECT_FALSE(modifier->isListening());
    activate(second.get());
    EXPECT_TRUE(calls.empty());

    // Back in a window (another one counts too), from the focus as it is now.
    view->setParentItem(second->rootObject());
    EXPECT_TRUE(modifier->isListening());
    activate(first.get());
    EXPECT_EQ(calls, std::vector<bool>({false, true}));
}

TEST_F(FocusChangedModifierTest, NothingIsReportedAfterTheHandlerTakesTheViewAway)
{
    auto* view = new QQuickItem(first->rootObject());
    auto* modifier = modifierIn(view);
    QObject::connect(modifier, &FocusChangedModifier::focusChanged, view, [view] { view->setParentItem(nullptr); });
    activate(second.get());
    EXPECT_EQ(calls, std::vector<bool>({false}));
}

TEST_F(FocusChangedModifierTest, WithoutAViewItListensForItsWholeLife)
{
    FocusChangedModifier modifier;
    QObject::connect(&modifier, &FocusChangedModifier::focusChanged,
                     [this](bool focused) { calls.push_back(focused); });
    EXPECT_TRUE(modifier.isListening());
    activate(second.get());
    EXPECT_EQ(calls, std::vector<bool>({false, true}));
}

} // namespace
} // namespace AppUI
