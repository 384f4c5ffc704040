#include "AppUI/scroll_change_observer.h"

#include "Foundation/testing/run.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickView>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <memory>

namespace AppUI {
namespace {

// An outer Flickable holding an inner one; both far taller than the view.
const char* nestedQml = R"(
import QtQuick
Flickable {
    objectName: "outer"
    width: 200; height: 200
    contentHeight: 2000
    Column {
        objectName: "outerContent"
        Rectangle { width: 200; height: 50; color: "grey" }
        Flickable {
            objectName: "inner"
            width: 200; height: 100
            contentHeight: 1000
            Item { objectName: "innerContent"; width: 200; height: 1000 }
        }
        Item { objectName: "plain"; width: 200; height: 1850 }
    }
}
)";

class ScrollChangeObserverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        view = std::make_unique<QQuickView>();
        QQmlComponent component(view->engine());
        component.setData(nestedQml, QUrl());
        root = qobject_cast<QQuickItem*>(component.create());
        ASSERT_TRUE(root) << component.errorString().toStdString();
        view->setContent(QUrl(), nullptr, root);
        view->resize(200, 200);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    template<typename T = QQuickItem>
    T* find(const char* name)
    {
        return root->findChild<T*>(QString::fromLatin1(name));
    }

    ScrollChangeObserver* observe(QQuickItem* content, int* calls)
    {
        auto* observer = new ScrollChangeObserver(content);
        observer->setAction([calls] { ++*calls; });
        return observer;
    }

    void wheel(QPointF at, int angleY, int pixelY = 0)
    {
        QWheelEvent event(at, view->mapToGlobal(at), QPoint(0, pixelY), QPoint(0, angleY), Qt::NoButton, Qt::NoModifier,
                          pixelY ? Qt::ScrollUpdate : Qt::NoScrollPhase, false);
        QGuiApplication::sendEvent(view.get(), &event);
    }

    // The flickable's content has left the top and no move goes on.
    static bool settledAfterMoving(QQuickItem* flickable)
    {
        return flickable->property("contentY").toReal() > 0 && !flickable->property("moving").toBool();
    }

    std::unique_ptr<QQuickView> view;
    QQuickItem* root = nullptr;
};

TEST_F(ScrollChangeObserverTest, ScrollingByCodeIsNotReported)
{
    int calls = 0;
    observe(find("plain"), &calls);
    root->setProperty("contentY", 300);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(calls, 0);
}

TEST_F(ScrollChangeObserverTest, TheWheelOnTheNearestScrollViewIsReported)
{
    int calls = 0;
    auto* observer = observe(find("plain"), &calls);
    EXPECT_EQ(observer->observedFlickable(), root);
    wheel(QPointF(100, 20), -120);
    EXPECT_TRUE(QTest::qWaitFor([&] { return calls > 0; }, 2000));
}

TEST_F(ScrollChangeObserverTest, ATouchpadStepIsReported)
{
    int calls = 0;
    observe(find("plain"), &calls);
    wheel(QPointF(100, 20), -120, -40);
    EXPECT_TRUE(QTest::qWaitFor([&] { return calls > 0; }, 2000));
}

TEST_F(ScrollChangeObserverTest, ContentInTheInnerScrollViewFollowsOnlyTheInnerOne)
{
    int calls = 0;
    auto* observer = observe(find("innerContent"), &calls);
    EXPECT_EQ(observer->observedFlickable(), find("inner"));
    // Over the outer content, away from the inner scroll view: once the outer one has moved and
    // come to rest, the inner one's observer has heard nothing.
    wheel(QPointF(100, 20), -120);
    EXPECT_TRUE(QTest::qWaitFor([&] { return settledAfterMoving(root); }, 2000));
    EXPECT_EQ(calls, 0);
}

TEST_F(ScrollChangeObserverTest, ADragIsReported)
{
    int calls = 0;
    observe(find("plain"), &calls);
    QPoint at(100, 180);
    QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, at);
    for (int i = 0; i < 10; ++i) {
        at.ry() -= 15;
        QTest::mouseMove(view.get(), at, 16);
    }
    QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::NoModifier, at, 16);
    EXPECT_GT(calls, 0);
}

TEST_F(ScrollChangeObserverTest, OutsideAnyScrollViewNothingIsFollowed)
{
    QQuickView other;
    QQmlComponent component(other.engine());
    component.setData("import QtQuick\nItem { width: 100; height: 100 }", QUrl());
    auto* plainRoot = qobject_cast<QQuickItem*>(component.create());
    other.setContent(QUrl(), nullptr, plainRoot);
    auto* observer = new ScrollChangeObserver(plainRoot);
    EXPECT_EQ(observer->observedFlickable(), nullptr);
}

TEST_F(ScrollChangeObserverTest, MovingToAnotherParentAndBackDoesNotDoubleReports)
{
    int moved = 0;
    int fresh = 0;
    auto* observer = observe(find("plain"), &moved);
    observer->setParentItem(find("innerContent"));
    EXPECT_EQ(observer->observedFlickable(), find("inner"));
    observer->setParentItem(nullptr);
    observer->setParentItem(find("plain"));
    observe(find("plain"), &fresh);
    wheel(QPointF(100, 20), -120);
    EXPECT_TRUE(QTest::qWaitFor([&] { return fresh > 0 && settledAfterMoving(root); }, 2000));
    EXPECT_EQ(moved, fresh);
}

TEST_F(ScrollChangeObserverTest, ANewActionIsCalledFromTheNextMove)
{
    int first = 0;
    int second = 0;
    auto* observer = observe(find("plain"), &first);
    observer->setAction([&second] { ++second; });
    wheel(QPointF(100, 20), -120);
    EXPECT_TRUE(QTest::qWaitFor([&] { return second > 0; }, 2000));
    EXPECT_EQ(first, 0);
}

} // namespace
} // namespace AppUI
