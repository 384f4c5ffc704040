// The painted glows, shadows, pictures and gradients, drawn by the software scene graph as the
// program draws them on a desktop without a hardware renderer.
#include "VRLDesignKit/painted_effects.h"
#include "glow_scene.h"

#include <QFile>
#include <algorithm>
#include <cstdlib>
#include <QImage>
#include <QPainter>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using VRLDesignKit::blurredRoundedRectangle;

TEST(PaintedEffects, ABlurredRectangleIsSolidWithinAndFadesToNothingAtTheBlursReach)
{
    struct Case
    {
        qreal spread;
        int outside; // pixels beyond the rectangle's top edge
        int least;
        int most;
    };
    const Case cases[] = {
        {0, -6, 240, 255}, // well inside
        {0, 0, 90, 170}, // the edge: about half
        {0, 5, 1, 60}, // half the reach: faint
        {0, 11, 0, 2}, // past the reach: nothing
        {0.5, 2, 200, 255}, // spread keeps the first half of the reach solid
        {0.5, 11, 0, 2},    {1, 9, 250, 255}, // all solid up to the reach
    };
    constexpr int margin = 12;
    for (const Case& c : cases) {
        const QImage alpha = blurredRoundedRectangle(QSize(40, 20), 0, 10, c.spread, margin);
        ASSERT_EQ(alpha.size(), QSize(64, 44));
        // A row outside the top edge is x = 0 .. margin - 1 away; the edge itself is the row `margin`.
        const int y = margin - c.outside;
        const int value = qAlpha(alpha.pixel(margin + 20, y));
        EXPECT_GE(value, c.least) << "spread " << c.spread << ", " << c.outside << " px out";
        EXPECT_LE(value, c.most) << "spread " << c.spread << ", " << c.outside << " px out";
    }
}

TEST(PaintedEffects, AnEmptyRectangleCastsNothing)
{
    const QImage alpha = blurredRoundedRectangle(QSize(0, 10), 4, 10, 0, 5);
    EXPECT_EQ(alpha.size(), QSize(10, 20));
    for (int y = 0; y < alpha.height(); ++y)
        for (int x = 0; x < alpha.width(); ++x)
            ASSERT_EQ(qAlpha(alpha.pixel(x, y)), 0);
}

class PaintedEffectsScene : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // The scene drawn once by the software scene graph, in a window of its own.
    QImage draw(const QByteArray& qml, const std::function<void(QQmlEngine&)>& prepare = {})
    {
        view = std::make_unique<QQuickView>();
        view->setColor(Qt::white);
        if (prepare)
            prepare(*view->engine());
        view->setSource(QUrl::fromLocalFile(write(QStringLiteral("Scene.qml"), qml)));
        if (view->status() != QQuickView::Ready) {
            ADD_FAILURE() << "the scene did not load";
            return {};
        }
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get())) {
            ADD_FAILURE() << "the scene was not shown";
            return {};
        }
        return view->grabWindow().convertToFormat(QImage::Format_ARGB32);
    }

    QQuickItem* item(const char* name) const { return view->rootObject()->findChild<QQuickItem*>(QLatin1String(name)); }

    QTemporaryDir folder;
    std::unique_ptr<QQuickView> view;
};

TEST_F(PaintedEffectsScene, TheSceneGraphHereRunsNoShaders)
{
    EXPECT_FALSE(VRLDesignKit::QmlGraphics::shaderEffects());
}

TEST_F(PaintedEffectsScene, PaintedGlowsMatchWhatTheShaderDraws)
{
    const QImage painted = draw(glowScene);
    ASSERT_FALSE(painted.isNull());
    const QImage shader(QStringLiteral(VRL_DESIGN_KIT_REFERENCES "/glows.png"));
    ASSERT_FALSE(shader.isNull());
    ASSERT_EQ(painted.size(), shader.size());
    int differing = 0;
    int largest = 0;
    for (int y = 0; y < shader.height(); ++y)
        for (int x = 0; x < shader.width(); ++x) {
            const QRgb a = painted.pixel(x, y);
            const QRgb b = shader.pixel(x, y);
            const int difference = std::max(
                {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
            largest = std::max(largest, difference);
            differing += difference > 3;
        }
    EXPECT_LE(differing, shader.width() * shader.height() / 200) << "largest difference " << largest;
    // The glows are there at all: darker than the page beside each rectangle.
    EXPECT_LT(qRed(painted.pixel(45, 20)), 230);
    EXPECT_LT(qRed(painted.pixel(125, 26)), 200);
}

TEST_F(PaintedEffectsScene, ShadowedContentIsShownAboveItsShadow)
{
    const QImage image = draw(R"(
        import QtQuick
        import Vorela.DesignKit
        Rectangle {
            width: 140; height: 100; color: "white"
            VRLShadowed {
                x: 30; y: 20; width: 80; height: 40
                cornerRadius: 8
                shadow: [{ opacity: 0.5, radius: 4, x: 0, y: 2 }, { opacity: 0.3, radius: 8, x: 0, y: 6 }]
                Rectangle { width: 80; height: 40; radius: 8; color: "#2060d0" }
            }
        }
    )");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(QColor(image.pixel(70, 40)), QColor("#2060d0"));
    EXPECT_LT(qRed(image.pixel(70, 64)), 235); // under the card: its shadow
    EXPECT_EQ(qRed(image.pixel(70, 95)), 255);
    EXPECT_EQ(qRed(image.pixel(5, 5)), 255);
}

TEST_F(PaintedEffectsScene, APictureIsFittedTintedAndRounded)
{
    // A square picture, red all over: fitted into 80x40 it is the 40x40 square in the middle.
    QImage square(10, 10, QImage::Format_ARGB32);
    square.fill(Qt::red);
    const QString png = folder.filePath(QStringLiteral("square.png"));
    ASSERT_TRUE(square.save(png));
    write(QStringLiteral("circle.svg"),
          R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10" viewBox="0 0 10 10">)"
          R"(<circle cx="5" cy="5" r="5" fill="#00ff00"/></svg>)");

    const QImage image = draw(R"(
        import QtQuick
        import Vorela.DesignKit
        Column {
            Rectangle {
                width: 80; height: 40; color: "white"
                VRLPaintedImage { objectName: "tinted"; anchors.fill: parent; source: "circle.svg"; tinted: true; color: "#0000ff" }
            }
            Rectangle {
                width: 80; height: 40; color: "white"
                VRLPaintedImage { objectName: "rounded"; anchors.fill: parent; source: "square.png"; cornerRadius: 10 }
            }
            Rectangle {
                width: 80; height: 40; color: "white"
                VRLPaintedImage { objectName: "missing"; anchors.fill: parent; source: "missing.svg"; tinted: true }
            }
        }
    )");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(QColor(image.pixel(40, 20)), QColor("#0000ff")); // the circle, in the tint
    EXPECT_EQ(QColor(image.pixel(17, 20)), QColor(Qt::white)); // beside the fitted square
    EXPECT_EQ(QColor(image.pixel(21, 1)), QColor(Qt::white)); // the circle's corner
    EXPECT_EQ(QColor(image.pixel(40, 60)), QColor(Qt::red));
    EXPECT_EQ(QColor(image.pixel(20, 40)), QColor(Qt::white)); // the rounded corner
    EXPECT_EQ(QColor(image.pixel(30, 60)), QColor(Qt::red)); // the square's edge, away from corners
    EXPECT_EQ(QColor(image.pixel(40, 100)), QColor(Qt::white));
    EXPECT_TRUE(item("tinted")->property("ready").toBool());
    EXPECT_TRUE(item("rounded")->property("ready").toBool());
    EXPECT_FALSE(item("missing")->property("ready").toBool());
}

// A red picture twice as tall as wide, whatever size is asked for, under the id "sub/tall".
class TallPictureProvider : public QQuickImageProvider
{
public:
    TallPictureProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override
    {
        requested = requestedSize;
        if (id != QLatin1String("sub/tall"))
            return {};
        QImage image(10, 20, QImage::Format_ARGB32);
        image.fill(Qt::red);
        *size = image.size();
        return image;
    }

    QSize requested;
};

TEST_F(PaintedEffectsScene, AProvidedPictureIsReadThroughTheEnginesProvider)
{
    struct Case
    {
        const char* source;
        bool shown;
    };
    const Case cases[] = {
        {"image://tall/sub/tall", true},
        {"image://tall/other", false},
        {"image://unknown/sub/tall", false},
    };
    for (const Case& c : cases) {
        auto* provider = new TallPictureProvider;
        const auto prepare = [&](QQmlEngine& engine) {
            engine.addImageProvider(QStringLiteral("tall"), provider);
            engine.rootContext()->setContextProperty(QStringLiteral("pictureSource"), QUrl(QLatin1String(c.source)));
        };
        // Fitted into 40x40 the picture is the 20x40 strip in the middle, tinted blue.
        const QImage image = draw(R"(
            import QtQuick
            import Vorela.DesignKit
            VRLPaintedImage {
                width: 40; height: 40
                tinted: true; color: "#0000ff"; source: pictureSource
            }
        )",
                                  prepare);
        ASSERT_FALSE(image.isNull()) << c.source;
        EXPECT_EQ(view->rootObject()->property("ready").toBool(), c.shown) << c.source;
        EXPECT_EQ(QColor(image.pixel(20, 20)), c.shown ? QColor("#0000ff") : QColor(Qt::white)) << c.source;
        EXPECT_EQ(QColor(image.pixel(5, 20)), QColor(Qt::white)) << c.source; // beside the strip
        if (c.shown) {
            EXPECT_EQ(provider->requested, QSize(40, 40) * view->effectiveDevicePixelRatio());
        }
    }
}

TEST_F(PaintedEffectsScene, AGradientRunsBetweenItsPoints)
{
    const QImage image = draw(R"(
        import QtQuick
        import Vorela.DesignKit
        VRLPaintedGradient {
            width: 100; height: 20
            startPoint: Qt.point(0, 0.5); endPoint: Qt.point(1, 0.5)
            colors: ["#ff0000", "#0000ff"]
        }
    )");
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(qRed(image.pixel(1, 10)), 240);
    EXPECT_LT(qBlue(image.pixel(1, 10)), 15);
    EXPECT_LT(qRed(image.pixel(98, 10)), 15);
    EXPECT_GT(qBlue(image.pixel(98, 10)), 240);
    EXPECT_NEAR(qRed(image.pixel(50, 10)), 128, 12);
}

} // namespace
