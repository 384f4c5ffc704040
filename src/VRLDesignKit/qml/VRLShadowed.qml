// Content with one of the kit's elevation shadows (`shadow: VRLShadow.shadow2`): the first black
// layer under the content, then the second cast by the content together with the first.
import QtQuick
import Qt5Compat.GraphicalEffects as Effects
import Vorela.DesignKit

Item {
    id: root

    default property alias content: content.data
    property var shadow: VRLShadow.shadow1

    // Room for both layers around the content, so neither is cut at the effect's edge.
    readonly property real margin: Math.ceil(2 * shadow[0].radius + Math.abs(shadow[0].x) + Math.abs(shadow[0].y)
                                             + 2 * shadow[1].radius + Math.abs(shadow[1].x) + Math.abs(shadow[1].y))

    implicitWidth: content.childrenRect.width
    implicitHeight: content.childrenRect.height

    Item {
        id: source
        x: -root.margin
        y: -root.margin
        width: root.width + 2 * root.margin
        height: root.height + 2 * root.margin
        visible: false

        Item {
            id: content
            x: root.margin
            y: root.margin
            width: root.width
            height: root.height
        }
    }

    Effects.DropShadow {
        id: first
        anchors.fill: source
        source: source
        visible: false
        transparentBorder: true
        color: Qt.rgba(0, 0, 0, root.shadow[0].opacity)
        radius: root.shadow[0].radius
        samples: Math.ceil(root.shadow[0].radius) * 2 + 1
        horizontalOffset: root.shadow[0].x
        verticalOffset: root.shadow[0].y
    }

    Effects.DropShadow {
        anchors.fill: source
        source: first
        transparentBorder: true
        color: Qt.rgba(0, 0, 0, root.shadow[1].opacity)
        radius: root.shadow[1].radius
        samples: Math.ceil(root.shadow[1].radius) * 2 + 1
        horizontalOffset: root.shadow[1].x
        verticalOffset: root.shadow[1].y
    }
}
