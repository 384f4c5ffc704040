// The screen's dimming with a round hole on the pill. Once on screen it springs from no dimming
// and a hole wider than the screen to `targetOpacity` and `targetRadius`; a new centre moves the
// hole at once. It takes no clicks.
import QtQuick
import Vorela.DesignKit
import Vorela.Education
import QtQuick.Shapes

Item {
    id: root

    property point spotlightCenter: Qt.point(0, 0)
    property real targetRadius: 184
    property real targetOpacity: 0.4
    property real introDuration: 1.0
    property bool spotlightActive: false

    property real radius: spotlightActive ? targetRadius : 1.5 * Math.max(width, height)
    Behavior on radius { NumberAnimation { duration: root.introDuration * VRLSpring.guideDuration; easing: VRLSpring.guide } }

    opacity: spotlightActive ? targetOpacity : 0
    Behavior on opacity { NumberAnimation { duration: root.introDuration * VRLSpring.guideDuration; easing: VRLSpring.guide } }

    Accessible.ignored: true
    Component.onCompleted: spotlightActive = true

    Shape {
        anchors.fill: parent
        ShapePath {
            fillColor: "black"
            strokeColor: "transparent"
            fillRule: ShapePath.OddEvenFill
            startX: 0
            startY: 0
            PathLine { x: root.width; y: 0 }
            PathLine { x: root.width; y: root.height }
            PathLine { x: 0; y: root.height }
            PathLine { x: 0; y: 0 }
            PathMove { x: root.spotlightCenter.x + root.radius; y: root.spotlightCenter.y }
            PathArc {
                x: root.spotlightCenter.x - root.radius
                y: root.spotlightCenter.y
                radiusX: root.radius
                radiusY: root.radius
            }
            PathArc {
                x: root.spotlightCenter.x + root.radius
                y: root.spotlightCenter.y
                radiusX: root.radius
                radiusY: root.radius
            }
        }
    }
}
