// The settings switch: 36 by 16 in layout, the switch drawn at 8/11 of its regular size, brand
// blue when on, a faint capsule while hovered that lets clicks through. No label: callers set
// Accessible.name.
import QtQuick
import QtQuick.Templates as T
import Vorela.AppUI
import Vorela.DesignKit

T.Switch {
    id: root

    // The regular switch's size, before the 8/11 scale.
    readonly property size regularSize: Qt.size(38, 22)
    readonly property bool isHovering: hovered

    implicitWidth: 36
    implicitHeight: 16
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: checked

    indicator: Item {
        objectName: "switchBody"
        width: root.regularSize.width
        height: root.regularSize.height
        anchors.centerIn: parent
        scale: 8 / 11

        Rectangle {
            objectName: "track"
            anchors.fill: parent
            radius: height / 2
            color: root.checked ? AppUIViews.brandBlue : Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, 0.12)
            Behavior on color { ColorAnimation { duration: 120 } }
        }
        Rectangle {
            objectName: "knob"
            width: parent.height - 4
            height: width
            radius: width / 2
            y: 2
            x: root.checked ? parent.width - width - 2 : 2
            color: "white"
            border.color: Qt.rgba(0, 0, 0, 0.12)
            border.width: 0.5
            Behavior on x { NumberAnimation { duration: 120; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1] } }
        }
        Rectangle {
            objectName: "hoverCapsule"
            anchors.fill: parent
            radius: height / 2
            color: VRLColor.textPrimary
            opacity: root.isHovering ? 0.06 : 0
            Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1] } }
        }
    }
}
