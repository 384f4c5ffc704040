// A progress ring from the top, clockwise, around a small stop square; dims while hovered.
// Clicking stops the download (or the update).
import QtQuick
import QtQuick.Shapes
import Vorela.DesignKit
import Vorela.AppUI.Controls

Item {
    id: root

    property real progress: 0
    property color ringColor: VRLColor.textPrimary
    readonly property bool isHovered: hover.hovered
    signal action()

    // Not a number draws no arc.
    property real shownProgress: isFinite(progress) ? Math.max(0, Math.min(progress, 1)) : 0
    Behavior on shownProgress { NumberAnimation { duration: 300; easing.type: Easing.Bezier; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1] } }

    width: 27.6
    height: 27.6
    Accessible.role: Accessible.Button
    Accessible.ignored: !visible
    Accessible.name: "Stop"
    Accessible.description: Math.round(shownProgress * 100) + "%"
    Accessible.onPressAction: root.action()

    Item {
        anchors.centerIn: parent
        width: 20
        height: 20
        opacity: root.isHovered ? 0.7 : 1
        Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.Bezier; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1] } }
        Shape {
            objectName: "ring"
            anchors.fill: parent
            visible: root.shownProgress > 0
            ShapePath {
                strokeColor: root.ringColor
                strokeWidth: 1.5
                fillColor: "transparent"
                capStyle: ShapePath.RoundCap
                PathAngleArc { centerX: 10; centerY: 10; radiusX: 10; radiusY: 10; startAngle: -90; sweepAngle: 360 * root.shownProgress }
            }
        }
        Rectangle {
            objectName: "stopMark"
            anchors.centerIn: parent
            width: 7
            height: 7
            radius: 2
            color: root.ringColor
        }
    }
    HoverHandler { id: hover }
    TapHandler {
        onTapped: (point) => {
            const dx = point.position.x - root.width / 2, dy = point.position.y - root.height / 2;
            if (dx * dx + dy * dy <= root.width * root.width / 4)
                root.action();
        }
    }
}
