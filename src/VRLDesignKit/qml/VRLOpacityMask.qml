// Qt5Compat's opacity mask where the scene graph runs shaders (`VRLGraphics.shaderEffects`),
// nothing elsewhere; loaded as VRLColorOverlay's. Also a layer's effect: the layer sets `source`.
import QtQuick
import Vorela.DesignKit

Item {
    id: root

    property variant source
    property variant maskSource
    property bool cached: false
    property bool invert: false

    Loader {
        anchors.fill: parent
        active: VRLGraphics.shaderEffects
        Component.onCompleted: setSource(Qt.resolvedUrl("ShaderOpacityMask.qml"), {effect: root})
    }
}
