// A settings group cut to its plate, drawn by the software scene graph (no shaders) as on a
// desktop without a hardware renderer: its rows show, cut square to the group when asked.
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace AppUI {
namespace {

TEST(FormGroupSoftware, TheRowsShowAndOnlyACuttingGroupCutsThemToItsBox)
{
    const struct
    {
        bool clips;
        QRgb belowTheGroup;
    } cases[] = {{true, qRgb(255, 255, 255)}, {false, qRgb(255, 0, 0)}};
    for (const auto& c : cases) {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(QByteArray(R"(
            import QtQuick
            import Vorela.AppUI
            Rectangle {
                width: 100; height: 100; color: "white"
                property alias clips: group.clipsContent
                FormGroup {
                    id: group
                    width: 100; height: 50
                    Rectangle { width: 100; height: 80; color: "red" }
                }
            })"),
                          QUrl());
        std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_TRUE(root) << component.errorString().toStdString();
        root->setProperty("clips", c.clips);
        QQuickWindow window;
        window.resize(100, 100);
        root->setParentItem(window.contentItem());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_EQ(window.rendererInterface()->graphicsApi(), QSGRendererInterface::Software);
        const QImage image = window.grabWindow().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(image.pixel(50, 25), qRgb(255, 0, 0)) << "clips " << c.clips;
        EXPECT_EQ(image.pixel(50, 65), c.belowTheGroup) << "clips " << c.clips;
    }
}

} // namespace
} // namespace AppUI
