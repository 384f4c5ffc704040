// A linear gradient from VRLGradient (`gradient: VRLGradient.bannerBlue`) or by name
// (`name: "banner-blue"`), drawn between unit points of the item.
import QtQuick
import Qt5Compat.GraphicalEffects as Effects
import Vorela.DesignKit

Item {
    id: root

    property string name: ""
    property var gradient: name.length > 0 ? VRLGradient.fromRawName(name) : undefined
    property point startPoint: gradient ? gradient.start : Qt.point(0, 0.5)
    property point endPoint: gradient ? gradient.end : Qt.point(1, 0.5)

    Loader {
        anchors.fill: parent
        active: !!root.gradient
        sourceComponent: VRLGraphics.shaderEffects ? shaderGradient : paintedGradient
    }

    Component {
        id: shaderGradient
        Effects.LinearGradient {
            start: Qt.point(root.startPoint.x * width, root.startPoint.y * height)
            end: Qt.point(root.endPoint.x * width, root.endPoint.y * height)
            gradient: Gradient {
                GradientStop { position: 0; color: root.gradient.colors[0] }
                GradientStop { position: 1; color: root.gradient.colors[1] }
            }
        }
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
