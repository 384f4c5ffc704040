// A glyph-only button on a capsule plate. `mode`: "light" (black tint), "dark" (white tint) or
// "adaptive" (the appearance's primary text colour). The label is the children.
import QtQuick
import Vorela.AppUI.Controls
import Vorela.DesignKit

Item {
    id: root

    property string mode: "adaptive"
    property bool isFilledAtRest: false
    property string accessibleName
    default property alias label: holder.data
    readonly property bool isHovering: hover.hovered && enabled
    signal clicked()

    readonly property color tint: mode === "light" ? "black" : mode === "dark" ? "white" : VRLColor.textPrimary
    readonly property real plateOpacity: enabled ? (isHovering ? 0.08 : isFilledAtRest ? 0.05 : 0)
                                                 : (isFilledAtRest ? 0.05 * 0.4 : 0)

    implicitWidth: holder.childrenRect.width + 8
    implicitHeight: holder.childrenRect.height + 8
    width: implicitWidth
    height: implicitHeight

    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.onPressAction: if (root.enabled) root.clicked()

    Rectangle {
        objectName: "plate"
        anchors.fill: parent
        radius: Math.min(width, height) / 2
        color: Qt.rgba(root.tint.r, root.tint.g, root.tint.b, root.plateOpacity)
        Behavior on color {
            ColorAnimation { duration: 100; easing.type: Easing.Bezier; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1] }
        }
    }
    Item {
        id: holder
        x: 4
        y: 4
        width: childrenRect.width
        height: childrenRect.height
        opacity: root.enabled ? 1 : 0.4
    }
    HoverHandler { id: hover }
    TapHandler { onTapped: root.clicked() }
}
