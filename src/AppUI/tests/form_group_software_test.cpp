// A settings group cut to its plate, drawn by the software scene graph (no shaders) as on a
// desktop without a hardware renderer: its rows show, cut square to the group when asked.
#include "VRLDesignKit/tests/tinted_icon_scene.h"

#include <QImage>
#include <QQmlEngine>
#include <gtest/gtest.h>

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
        VRLDesignKit::testing::SceneWindow scene(engine, QByteArray(R"(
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
            })"));
        ASSERT_TRUE(scene.rootItem());
        scene.rootItem()->setProperty("clips", c.clips);
        ASSERT_TRUE(scene.drawnInSoftware());
        const QImage image = scene.shot();
        EXPECT_EQ(image.pixel(50, 25), qRgb(255, 0, 0)) << "clips " << c.clips;
        EXPECT_EQ(image.pixel(50, 65), c.belowTheGroup) << "clips " << c.clips;
    }
}

} // namespace
} // namespace AppUI
