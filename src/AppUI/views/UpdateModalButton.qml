// The update card's capsule button: its fill turns to `hoverFill` while hovered (0.15 s).
import QtQuick
import QtQuick.Templates as T
import Vorela.AppUI
import Vorela.DesignKit

T.AbstractButton {
    id: root

    property var textStyle: VRLTextStyle.size2Medium
    property color textColor: VRLColor.textPrimary
    property color fill: VRLColor.surface_w_80
    property color hoverFill: fill

    implicitHeight: label.implicitHeight + 20
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    Accessible.role: Accessible.Button
    Accessible.name: text

    contentItem: VRLText { id: label; text: root.text; textStyle: root.textStyle; color: root.textColor; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter; elide: Text.ElideRight; leftPadding: 12; rightPadding: 12 }
    background: Rectangle {
        objectName: "capsule"
        radius: height / 2
        color: root.hovered ? root.hoverFill : root.fill
        Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1] } }
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
