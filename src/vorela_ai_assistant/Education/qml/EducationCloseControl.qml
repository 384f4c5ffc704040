// The close glyph in a 28 × 28 frame, over a static ring, a countdown ring, or both.
import QtQuick
import QtQuick.Shapes

Item {
    id: root

    property color glyphColor: "white"
    property color outlineColor: "#48484a"
    property color countdownColor: "#8e8e93"
    property bool showsOutline: true
    property var autoDismissAfter: undefined

    width: 28
    height: 28
    Accessible.ignored: true

    Shape {
        anchors.fill: parent
        visible: root.showsOutline
        ShapePath {
            strokeColor: root.outlineColor
            strokeWidth: 1
            fillColor: "transparent"
            capStyle: ShapePath.FlatCap
            PathAngleArc {
                centerX: 14
                centerY: 14
                radiusX: 13.5
                radiusY: 13.5
                startAngle: 0
                sweepAngle: 360
            }
        }
    }
    EducationCountdownArc {
        anchors.fill: parent
        visible: root.autoDismissAfter !== undefined
        color: root.countdownColor
        duration: root.autoDismissAfter !== undefined ? root.autoDismissAfter : 0
    }
    Text {
        anchors.centerIn: parent
        text: "\u2715"
        textFormat: Text.PlainText
        color: root.glyphColor
        font.pixelSize: 12
        font.weight: Font.Medium
    }
}
