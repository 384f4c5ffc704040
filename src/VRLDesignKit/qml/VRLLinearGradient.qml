// A linear gradient from VRLGradient (`gradient: VRLGradient.bannerBlue`) or by name
// (`name: "banner-blue"`), drawn between unit points of the item.
import QtQuick
import Vorela.DesignKit

Item {
    id: root

    property string name: ""
    property var gradient: name.length > 0 ? VRLGradient.fromRawName(name) : undefined
    property point startPoint: gradient ? gradient.start : Qt.point(0, 0.5)
    property point endPoint: gradient ? gradient.end : Qt.point(1, 0.5)

    QtObject {
        id: shaderInputs
        readonly property point startPoint: root.startPoint
        readonly property point endPoint: root.endPoint
        readonly property color firstColor: root.gradient ? root.gradient.colors[0] : "transparent"
        readonly property color lastColor: root.gradient ? root.gradient.colors[1] : "transparent"
    }

    // The shader loaded by address, as VRLColorOverlay's.
    Loader {
        anchors.fill: parent
        active: !!root.gradient && VRLGraphics.shaderEffects
        Component.onCompleted: setSource(Qt.resolvedUrl("ShaderLinearGradient.qml"), {effect: shaderInputs})
    }

    Loader {
        anchors.fill: parent
        active: !!root.gradient && !VRLGraphics.shaderEffects
        sourceComponent: paintedGradient
    }

    Component {
        id: paintedGradient
        VRLPaintedGradient {
            startPoint: root.startPoint
            endPoint: root.endPoint
            colors: [root.gradient.colors[0], root.gradient.colors[1]]
        }
    }
}
