// The loading placeholder: rounded bars that breathe between opacity 0.6 and 1.0 once a second
// each way (held at 0.8 when the desktop asks for less motion). Without `lines`, as many bars as
// fit the height it is given; with no height, `fallbackLines`. It breathes only where it can be
// seen: hidden (a row's placeholder waiting for a retry) or in a hidden or covered window it holds,
// as the window would otherwise draw every frame for nothing.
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
    readonly property bool breathing: pulse && !reduceMotion && visible && exposure.item !== null
                                      && exposure.item.exposed

    implicitWidth: 200
    implicitHeight: skeleton.idealHeight
    Accessible.role: Accessible.Animation
    Accessible.name: qsTr("Loading")

    // Watched only while it would breathe: every history row holds a hidden one.
    Loader {
        id: exposure
        active: root.pulse && !root.reduceMotion && root.visible
        sourceComponent: VRLWindowExposure {}
    }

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
            running: root.breathing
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
