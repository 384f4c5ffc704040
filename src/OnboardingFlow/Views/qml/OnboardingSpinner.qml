// The small indeterminate spinner of the sign-in controls; still with reduced motion.
import QtQuick
import QtQuick.Shapes
import Vorela.DesignKit

Item {
    id: root

    property color color: VRLColor.commonAlwaysWhite

    implicitWidth: 16
    implicitHeight: 16
    Accessible.role: Accessible.Animation
    Accessible.name: "Loading"
    Accessible.ignored: !visible

    Shape {
        anchors.fill: parent
        ShapePath {
            strokeColor: root.color
            strokeWidth: 2
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc { centerX: root.width / 2; centerY: root.height / 2; radiusX: root.width / 2 - 1; radiusY: root.height / 2 - 1; startAngle: 0; sweepAngle: 270 }
        }
    }
    RotationAnimator on rotation {
        running: root.visible && !VRLAppearance.reduceMotion
        from: 0; to: 360; duration: 1000; loops: Animation.Infinite
    }
}
