// A 4-point bar: the fill for a measured progress (clamped), a sliding segment otherwise.
import QtQuick
import Vorela.AppUI
import Vorela.DesignKit

Item {
    id: root

    // A number, or null/undefined while the progress cannot be measured.
    property var progress: null
    property color track: VRLColor.surface_w_80
    readonly property bool measured: typeof progress === "number"

    implicitWidth: 200
    implicitHeight: 4
    height: 4
    Accessible.role: Accessible.ProgressBar
    Accessible.name: AppUIViews.text("update.progress.label")
    Accessible.description: AppUIViews.progressAccessibilityValue(progress)

    Rectangle { objectName: "track"; anchors.fill: parent; radius: 2; color: root.track }
    Rectangle {
        objectName: "fill"
        visible: root.measured
        height: parent.height
        radius: 2
        color: VRLColor.commonElectricTiny
        width: root.measured ? AppUIViews.progressFillWidth(root.progress, root.width) : 0
        Behavior on width { NumberAnimation { duration: 200; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1] } }
    }
    Rectangle {
        id: sweep
        objectName: "sweep"
        visible: !root.measured
        height: parent.height
        radius: 2
        width: root.width * 0.3
        color: VRLColor.commonElectricTiny
        readonly property real travel: AppUIViews.sweepTravel(root.width, VRLAppearance.reduceMotion)
        SequentialAnimation on x {
            running: !root.measured && !VRLAppearance.reduceMotion && root.visible
            loops: Animation.Infinite
            NumberAnimation { from: 0; to: sweep.travel; duration: 1000; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1] }
            NumberAnimation { from: sweep.travel; to: 0; duration: 1000; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1] }
        }
    }
}
