#pragma once
// A scene drawn alone by the scene graph, and where a tinted icon's colour landed in it: the
// modules' views must show under the software backend too, where no shader runs.

#include <QColor>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace VRLDesignKit::testing {

// `qml`'s root item in a window of its own, white behind it.
class SceneWindow
{
public:
    SceneWindow(QQmlEngine& engine, const QByteArray& qml)
    {
        QQmlComponent component(&engine);
        component.setData(qml, QUrl());
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        if (!root) {
            ADD_FAILURE() << component.errorString().toStdString();
            return;
        }
        window.setColor(Qt::white);
        window.resize(root->size().toSize());
        root->setParentItem(window.contentItem());
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QQuickItem* item(const QString& name) const
    {
        if (!root)
            return nullptr;
        return root->objectName() == name ? root.get() : root->findChild<QQuickItem*>(name);
    }

    // The item's box in the shot.
    static QRect boxOf(const QQuickItem* item)
    {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect();
    }

    QQuickItem* rootItem() const { return root.get(); }
    bool drawnInSoftware() { return window.rendererInterface()->graphicsApi() == QSGRendererInterface::Software; }

    QImage shot() { return window.grabWindow().convertToFormat(QImage::Format_ARGB32); }

private:
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;
};

// An icon shows in `tint` over `background` within `box` of `shot`: enough pixels in the tint,
// every other one within `box` a blend of the two, and nothing of it outside `box` within `area`.
inline void expectTintedIcon(const QImage& shot, QRect area, QRect box, QColor tint, QColor background,
                             const std::string& label)
{
    const auto near = [](QColor a, QColor b, int tolerance) {
        return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
            && std::abs(a.blue() - b.blue()) <= tolerance;
    };
    const auto blend = [&](QColor pixel) {
        const int p[] = {pixel.red(), pixel.green(), pixel.blue()};
        const int t[] = {tint.red(), tint.green(), tint.blue()};
        const int b[] = {background.red(), background.green(), background.blue()};
        qreal least = 2, most = -1;
        for (int c = 0; c < 3; ++c) {
            if (std::abs(t[c] - b[c]) < 40) {
                if (std::abs(p[c] - b[c]) > 10 && std::abs(p[c] - t[c]) > 10)
                    return false;
                continue;
            }
            const qreal share = qreal(p[c] - b[c]) / (t[c] - b[c]);
            least = std::min(least, share);
            most = std::max(most, share);
        }
        return least > -0.06 && most < 1.06 && most - least < 0.12;
    };
    int tinted = 0;
    int foreign = 0;
    int outside = 0;
    QRect extent;
    area &= shot.rect();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = shot.pixelColor(x, y);
            if (near(pixel, background, 3))
                continue;
            if (!box.contains(x, y)) {
                ++outside;
                continue;
            }
            extent |= QRect(x, y, 1, 1);
            if (near(pixel, tint, 8))
                ++tinted;
            else if (!blend(pixel))
                ++foreign;
        }
    }
    // Thin strokes, but solid at least along a dozen pixels.
    EXPECT_GE(tinted, 12) << label;
    EXPECT_EQ(foreign, 0) << label;
    EXPECT_EQ(outside, 0) << label;
    // Drawn at the icon's size, not a corner of it (some pictures leave room around their shape).
    EXPECT_GE(std::max(extent.width(), extent.height()), std::max(box.width(), box.height()) / 3) << label;
}

} // namespace VRLDesignKit::testing
