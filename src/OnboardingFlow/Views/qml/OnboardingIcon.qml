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
        id: image
        anchors.fill: parent
        // Without shaders the tinted image is painted from its file instead.
        source: root.original || VRLGraphics.shaderEffects ? root.picture : ""
        sourceSize: Qt.size(Math.max(1, root.width), Math.max(1, root.height))
        fillMode: Image.PreserveAspectFit
        visible: root.original
    }
    Loader {
        anchors.fill: parent
        active: VRLGraphics.shaderEffects
        sourceComponent: VRLColorOverlay {
            source: image
            color: root.color
            visible: root.valid && !root.original
        }
    }
    Loader {
        anchors.fill: parent
        active: !VRLGraphics.shaderEffects && root.valid && !root.original
        sourceComponent: VRLPaintedImage {
            source: root.picture
            tinted: true
            color: root.color
        }
    }
}
