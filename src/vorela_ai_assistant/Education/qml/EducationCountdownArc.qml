// A thin ring that fills clockwise from the top over `duration` seconds, from empty each time it
// comes on screen or its duration changes. Only a picture: it ends nothing.
import QtQuick
import QtQuick.Shapes

Shape {
    id: root

    property color color: "white"
    property real duration: 0
    property real progress: 0

    Accessible.ignored: true

    function restart() {
        fill.stop();
        root.progress = 0;
        fill.duration = Math.max(0, root.duration * 1000);
        // Queued: the ring empties before it fills.
        Qt.callLater(fill.start);
    }
    onDurationChanged: restart()
    Component.onCompleted: restart()

    NumberAnimation {
        id: fill
        target: root
        property: "progress"
        to: 1
        easing.type: Easing.Linear
    }

    ShapePath {
        strokeColor: root.color
        strokeWidth: 1
        fillColor: "transparent"
        capStyle: ShapePath.RoundCap
        PathAngleArc {
            centerX: root.width / 2
            centerY: root.height / 2
            radiusX: root.width / 2 - 0.5
            radiusY: root.height / 2 - 0.5
            startAngle: -90
            sweepAngle: 360 * root.progress
        }
    }
}
