// One of the onboarding images ("images/<name>.svg" of the module's resources), fitted to its
// size; tinted with `color` unless `original` keeps the image's own colours. Decorative.
import QtQuick
import Vorela.DesignKit

Item {
    id: root

    property string name
    property color color: "black"
    property bool original: false
    readonly property bool valid: /^[A-Za-z0-9_.-]+$/.test(name) && name.indexOf("..") < 0
    readonly property url picture: valid ? "qrc:/OnboardingFlow_OnboardingFlow/images/" + name + ".svg" : ""

    Accessible.ignored: true

    // Painted on every scene graph: a colour overlay would load the effects module (and Qt's
    // shader compiler) and draw the picture through a layer of its own, and an Image would put
    // it in the window's texture atlas (8 MB for this window, made with its first small picture).
    VRLPaintedImage {
        anchors.fill: parent
        source: root.picture
        tinted: !root.original
        color: root.color
    }
}
