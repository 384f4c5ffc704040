// A round 27.6-point button: a disc of `hoverBackgroundColor` and an 8 % zoom of its content
// (the children) while hovered. Only clicks inside the circle count.
import QtQuick
import Vorela.AppUI.Controls

Item {
    id: root

    property color hoverBackgroundColor: "transparent"
    property string accessibleName
    default property alias content: contentSlot.data
    readonly property bool isHovered: hover.hovered
    signal action()

    width: 27.6
    height: 27.6
    Accessible.role: Accessible.Button
    Accessible.ignored: !visible
    Accessible.name: accessibleName
    Accessible.onPressAction: if (root.enabled) root.action()

    Rectangle {
        objectName: "hoverDisc"
        anchors.centerIn: parent
        width: 24
        height: 24
        radius: 12
        color: root.isHovered ? root.hoverBackgroundColor : Qt.rgba(root.hoverBackgroundColor.r, root.hoverBackgroundColor.g, root.hoverBackgroundColor.b, 0)
        Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.Bezier; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1] } }
    }
    Item {
        id: contentSlot
        objectName: "content"
        anchors.centerIn: parent
        width: 24
        height: 24
        scale: root.isHovered ? 1.08 : 1
        Behavior on scale { NumberAnimation { duration: 150; easing.type: Easing.Bezier; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1] } }
    }
    HoverHandler { id: hover }
    TapHandler {
        onTapped: (point) => {
            const dx = point.position.x - root.width / 2, dy = point.position.y - root.height / 2;
            if (dx * dx + dy * dy <= root.width * root.width / 4)
                root.action();
        }
    }
}
