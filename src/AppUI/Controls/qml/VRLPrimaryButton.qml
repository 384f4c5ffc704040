// The full-width call to action: electric capsule with a white title, a white spinner in its
// place while loading. It greys out only when the place it stands in is disabled; its own
// loading merely ignores clicks.
import QtQuick
import Vorela.AppUI.Controls
import QtQuick.Shapes
import Vorela.DesignKit

Item {
    id: root

    property string title
    property bool isLoading: false
    signal action()

    implicitWidth: label.implicitWidth
    implicitHeight: Math.max(56, label.implicitHeight)
    height: Math.max(56, label.height)

    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.onPressAction: if (root.enabled && !root.isLoading) root.action()

    // A glow of the blur radius around the capsule, moved down (DropShadow's generated blur
    // starts far slower on a software renderer).
    VRLGlow {
        visible: root.enabled
        x: 0
        y: 6
        width: root.width
        height: root.height
        glowRadius: 18
        cornerRadius: capsule.radius + glowRadius
        color: Qt.rgba(0, 0, 0, 0.1)
    }
    Rectangle {
        id: capsule
        objectName: "capsule"
        anchors.fill: parent
        radius: Math.min(width, height) / 2
        color: root.enabled ? VRLColor.commonElectricPrimary : VRLColor.textTertiary
    }
    Text {
        id: label
        objectName: "title"
        width: root.width
        anchors.verticalCenter: parent.verticalCenter
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: root.title
        textFormat: Text.PlainText
        font.pixelSize: 18
        font.weight: Font.DemiBold
        color: VRLColor.commonAlwaysWhite
        opacity: root.isLoading ? 0 : 1
    }
    Item {
        objectName: "spinner"
        visible: root.isLoading
        anchors.centerIn: parent
        width: 16
        height: 16
        Shape {
            anchors.fill: parent
            ShapePath {
                strokeColor: VRLColor.commonAlwaysWhite
                strokeWidth: 2
                fillColor: "transparent"
                capStyle: ShapePath.RoundCap
                PathAngleArc { centerX: 8; centerY: 8; radiusX: 7; radiusY: 7; startAngle: 0; sweepAngle: 270 }
            }
        }
        RotationAnimator on rotation {
            running: root.isLoading && !VRLAppearance.reduceMotion
            from: 0; to: 360; duration: 1000; loops: Animation.Infinite
        }
    }
    TapHandler {
        enabled: !root.isLoading
        onTapped: root.action()
    }
}
