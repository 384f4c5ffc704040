// How far the flow has come: a 2-point track with a fill of the clamped fraction, easing to each
// new value over 0.3 s.
import QtQuick
import Vorela.DesignKit

Rectangle {
    id: root

    property real progress: 0
    readonly property real fraction: progress >= 0 && progress < 1 ? progress : (progress < 0 ? 0 : 1)

    implicitHeight: 2
    height: 2
    color: VRLColor.surface_0_100

    Accessible.role: Accessible.ProgressBar
    Accessible.name: Math.round(fraction * 100) + " %"

    Rectangle {
        objectName: "fill"
        height: parent.height
        width: Math.max(0, root.width * root.fraction)
        color: VRLColor.blue30
        Behavior on width {
            enabled: !VRLAppearance.reduceMotion
            NumberAnimation { duration: 300; easing.type: Easing.InOutQuad }
        }
    }
}
