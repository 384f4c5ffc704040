// `VRLPlainTimer` restarted from its own handler, as a scene stepping now and then uses it: it
// ticks, and draws no frame of another window, on the X display of scripts/headless-desktop.
#include "Foundation/testing/desktop.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::chrono_literals;

TEST(PlainTimerDesktop, ATimerRestartedFromItsHandlerTicksAndDrawsNoFrameOfAnotherWindow)
{
    ASSERT_TRUE(qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN")) << "needs scripts/headless-desktop";
    // The other window first: Qt Quick's render loop drives the animation clock once it draws.
    QQuickWindow other;
    other.setGeometry(320, 40, 240, 160);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    QQuickView stepping;
    stepping.setGeometry(40, 40, 240, 160);
    stepping.setSource(QUrl(QStringLiteral("data:text/plain,")));
    QQmlComponent component(stepping.engine());
    component.setData(R"(
        import QtQuick
        import Vorela.DesignKit
        Item {
            id: root
            property int ticks: 0
            VRLPlainTimer {
                interval: 40
                running: true
                onTriggered: { ++root.ticks; restart() }
            }
        }
    )",
                      QUrl());
    std::unique_ptr<QObject> scene(component.create());
    ASSERT_TRUE(scene) << component.errorString().toStdString();
    auto* item = qobject_cast<QQuickItem*>(scene.get());
    ASSERT_TRUE(item);
    item->setParentItem(stepping.contentItem());
    stepping.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&stepping));
    QTest::qWait(300);

    QSignalSpy frames(&other, &QQuickWindow::frameSwapped);
    const int ticksBefore = scene->property("ticks").toInt();
    QTest::qWait(1000);
    EXPECT_GE(scene->property("ticks").toInt() - ticksBefore, 5) << "the timer does not tick";
    EXPECT_EQ(frames.count(), 0);
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
