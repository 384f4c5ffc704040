// The controls cut to a shape, drawn by the software scene graph (no shaders) as on a desktop
// without a hardware renderer: what the shape would cut must still show.
#include "VRLDesignKit/tests/tinted_icon_scene.h"

#include <QImage>
#include <QQmlEngine>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace {

struct Case
{
    const char* name;
    const char* qml; // a white 100 x 100 scene
    std::function<void(const QImage&)> check;
};

void PrintTo(const Case& value, std::ostream* out)
{
    *out << value.name;
}

bool near(QRgb pixel, QColor expected)
{
    return std::abs(qRed(pixel) - expected.red()) <= 8 && std::abs(qGreen(pixel) - expected.green()) <= 8
        && std::abs(qBlue(pixel) - expected.blue()) <= 8;
}

void expectColour(const QImage& image, QPoint at, QColor expected)
{
    const QRgb pixel = image.pixel(at);
    EXPECT_TRUE(near(pixel, expected)) << "at " << at.x() << "," << at.y() << ": " << QColor(pixel).name().toStdString()
                                       << " for " << expected.name().toStdString();
}

int darkPixels(const QImage& image, QRect within)
{
    int count = 0;
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x)
            count += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    return count;
}

const Case cases[] =
    {
        {"a blob fills its circle with its background's colour, the foreground above",
         R"(BlobView {
            anchors.fill: parent
            background: Rectangle { anchors.fill: parent; color: "blue" }
            foreground: Rectangle { anchors.centerIn: parent; width: 20; height: 20; color: "red" }
        })",
         [](const QImage& image) {
    expectColour(image, {50, 50}, Qt::red);
    expectColour(image, {50, 20}, Qt::blue);
    expectColour(image, {4, 4}, Qt::white); // outside the circle
         }},
        {"a blob over a background of no one colour shows the background itself",
         R"(BlobView {
            anchors.fill: parent
            background: Item { anchors.fill: parent; Rectangle { anchors.fill: parent; color: "green" } }
        })",
         [](const QImage& image) {
    expectColour(image, {50, 50}, QColor(QStringLiteral("green")));
    expectColour(image, {4, 4}, QColor(QStringLiteral("green")));
         }},
           {"the provider's logo shows on its tile", R"(ModelIconView { x: 31; y: 31; provider: "vorela" })",
            [](const QImage& image) {
    EXPECT_GT(darkPixels(image, {31, 31, 38, 38}), 200);
    expectColour(image, {31, 31}, Qt::white); // the rounded corner
            }},
    {"a section's rows show on its panel",
     R"(ModelSectionView {
            width: 100
            entries: [{ id: "a", name: "Small", description: "", provider: "vorela", status: { kind: "installed" } }]
        })",
     [](const QImage& image) {
    EXPECT_GT(darkPixels(image, {0, 30, 100, 70}), 100);
     }},
    };

class ControlsSoftwareDrawing : public ::testing::TestWithParam<Case>
{
};

TEST_P(ControlsSoftwareDrawing, ShowsWhatTheShapeWouldCut)
{
    QQmlEngine engine;
    VRLDesignKit::testing::SceneWindow scene(engine, QByteArray(R"(
        import QtQuick
        import Vorela.AppUI.Controls
        Rectangle {
            width: 100; height: 100; color: "white"
            )") + GetParam().qml + "\n}\n");
    ASSERT_TRUE(scene.rootItem());
    ASSERT_TRUE(scene.drawnInSoftware());
    QTest::qWait(50); // pictures read on the first paint
    GetParam().check(scene.shot());
}

INSTANTIATE_TEST_SUITE_P(Cases, ControlsSoftwareDrawing, ::testing::ValuesIn(cases));

} // namespace
