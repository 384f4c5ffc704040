// Qt5Compat's colour overlay where the scene graph runs shaders (`VRLGraphics.shaderEffects`),
// nothing elsewhere. Its module is loaded by address with the first effect shown, so that where
// no shader runs the process never loads it (its shader tools alone keep 8 MB).
import QtQuick
import Vorela.DesignKit

Item {
    id: root

    property variant source
    property color color: "transparent"
    property bool cached: false

    Loader {
        anchors.fill: parent
        active: VRLGraphics.shaderEffects
        Component.onCompleted: setSource(Qt.resolvedUrl("ShaderColorOverlay.qml"), {effect: root})
    }
}
