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

    Effects.LinearGradient {
        anchors.fill: parent
        visible: !!root.gradient
        start: Qt.point(root.startPoint.x * root.width, root.startPoint.y * root.height)
        end: Qt.point(root.endPoint.x * root.width, root.endPoint.y * root.height)
        gradient: Gradient {
            GradientStop { position: 0; color: root.gradient ? root.gradient.colors[0] : "transparent" }
            GradientStop { position: 1; color: root.gradient ? root.gradient.colors[1] : "transparent" }
        }
    }
}
