// A plain button with a rounded hover plate reaching 4 points beyond its label and the
// pointing-hand cursor. No pressed or disabled look of its own. Callers set `text` (shown
// unchanged, as plain text) or their own contentItem, and `Accessible.name` when the label is
// not text.
import QtQuick
import QtQuick.Templates as T
import Vorela.DesignKit

T.AbstractButton {
    id: root

    implicitWidth: contentItem.implicitWidth
    implicitHeight: contentItem.implicitHeight
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    Accessible.role: Accessible.Button
    Accessible.name: text

    contentItem: VRLText {
        text: root.text
    }

    background: Rectangle {
        objectName: "plate"
        x: -4
        y: -4
        width: root.width + 8
        height: root.height + 8
        radius: 8
        color: VRLColor.textPrimary
        opacity: root.hovered ? 0.06 : 0

        Behavior on opacity {
            NumberAnimation { duration: 150; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1] }
        }
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
