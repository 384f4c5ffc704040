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

    Image {
        anchors.fill: parent
        source: root.original ? root.picture : ""
        sourceSize: Qt.size(Math.max(1, root.width), Math.max(1, root.height))
        fillMode: Image.PreserveAspectFit
        visible: root.original
    }
    // Tinted as it is painted, on every scene graph: a colour overlay would load the effects
    // module (and Qt's shader compiler) and draw the picture through a layer of its own.
    Loader {
        anchors.fill: parent
        active: root.valid && !root.original
        sourceComponent: VRLPaintedImage {
            source: root.picture
            tinted: true
            color: root.color
        }
    }
}
