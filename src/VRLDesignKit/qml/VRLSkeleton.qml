// The loading placeholder: rounded bars that breathe between opacity 0.6 and 1.0 once a second
// each way (held at 0.8 when the desktop asks for less motion). Without `lines`, as many bars as
// fit the height it is given; with no height, `fallbackLines`.
import QtQuick
import Vorela.DesignKit

Item {
    id: root

    property var lines: undefined
    property int fallbackLines: 2
    property real barHeight: 14
    property real barSpacing: 6
    readonly property bool reduceMotion: VRLAppearance.reduceMotion
    property bool pulse: false
    readonly property int barCount: skeleton.barCount

    implicitWidth: 200
    implicitHeight: skeleton.idealHeight
    Accessible.role: Accessible.Animation
    Accessible.name: qsTr("Loading")

    VRLSkeletonModel {
        id: skeleton
        lines: root.lines
        fallbackLines: root.fallbackLines
        barHeight: root.barHeight
        barSpacing: root.barSpacing
        offeredHeight: root.height
    }

    Column {
        id: bars
        width: root.width
        spacing: root.barSpacing
        opacity: skeleton.opacity(root.reduceMotion, root.pulse)

        Repeater {
            model: skeleton.barCount
            Rectangle {
                required property int index
                width: bars.width * skeleton.widthRatio(index, skeleton.barCount)
                height: root.barHeight
                radius: root.barHeight / 2
                color: Qt.rgba(0.5, 0.5, 0.5, 0.2)
            }
        }

        SequentialAnimation on opacity {
            running: root.pulse && !root.reduceMotion
            loops: Animation.Infinite
            NumberAnimation {
                from: 0.6; to: 1.0; duration: 1000
                easing.type: Easing.BezierSpline; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
            }
            NumberAnimation {
                from: 1.0; to: 0.6; duration: 1000
                easing.type: Easing.BezierSpline; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
            }
        }
    }

    Component.onCompleted: {
        if (!reduceMotion)
            pulse = true
    }
}
