// A faint rounded tint over a control while the pointer is over it: place it inside the control,
// filling it. It takes no clicks. A disabled control shows no tint; enabling it while the pointer
// stays shows the tint at once (only hover changes fade, over 0.12 s).
import QtQuick
import Vorela.DesignKit

Item {
    id: root

    readonly property bool hovering: hover.hovered
    readonly property bool controlEnabled: parent ? parent.enabled : true

    Accessible.ignored: true

    HoverHandler {
        id: hover
    }

    Rectangle {
        objectName: "tint"
        anchors.fill: parent
        radius: 6
        color: VRLColor.textPrimary
        visible: root.controlEnabled
        opacity: root.hovering ? 0.05 : 0

        Behavior on opacity {
            NumberAnimation { duration: 120; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1] }
        }
    }
}
