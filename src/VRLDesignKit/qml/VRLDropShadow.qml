// Qt5Compat's drop shadow where the scene graph runs shaders (`VRLGraphics.shaderEffects`),
// nothing elsewhere; loaded as VRLColorOverlay's, with the same properties and defaults.
import QtQuick
import Vorela.DesignKit

Item {
    id: root

    property variant source
    property int samples: 9
    property real radius: Math.floor(samples / 2)
    property color color: "black"
    property real horizontalOffset: 0
    property real verticalOffset: 0
    property real spread: 0
    property bool cached: false
    property bool transparentBorder: true

    Loader {
        anchors.fill: parent
        active: VRLGraphics.shaderEffects
        Component.onCompleted: setSource(Qt.resolvedUrl("ShaderDropShadow.qml"), {effect: root})
    }
}
