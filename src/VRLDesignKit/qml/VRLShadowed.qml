// Content with one of the kit's elevation shadows (`shadow: VRLShadow.shadow2`): the first black
// layer under the content, then the second cast by the content together with the first. Where
// the scene graph runs no shaders both are painted under the content as the shadows of a
// rectangle with `cornerRadius`, the content's own corners.
import QtQuick
import Vorela.DesignKit

Item {
    id: root

    default property alias content: content.data
    property var shadow: VRLShadow.shadow1
    property real cornerRadius: 0

    // Room for both layers around the content, so neither is cut at the effect's edge.
    readonly property real margin: Math.ceil(2 * shadow[0].radius + Math.abs(shadow[0].x) + Math.abs(shadow[0].y)
                                             + 2 * shadow[1].radius + Math.abs(shadow[1].x) + Math.abs(shadow[1].y))

    implicitWidth: content.childrenRect.width
    implicitHeight: content.childrenRect.height

    Repeater {
        model: VRLGraphics.shaderEffects ? [] : [1, 0]
        VRLPaintedShadow {
            required property int modelData
            x: -root.margin
            y: -root.margin
            width: root.width + 2 * root.margin
            height: root.height + 2 * root.margin
            shapeMargin: root.margin
            cornerRadius: root.cornerRadius
            blur: root.shadow[modelData].radius
            offsetX: root.shadow[modelData].x
            offsetY: root.shadow[modelData].y
            color: Qt.rgba(0, 0, 0, root.shadow[modelData].opacity)
        }
    }

    Item {
        id: caster
        x: -root.margin
        y: -root.margin
        width: root.width + 2 * root.margin
        height: root.height + 2 * root.margin
        visible: !VRLGraphics.shaderEffects

        Item {
            id: content
            x: root.margin
            y: root.margin
            width: root.width
            height: root.height
        }
    }

    Loader {
        x: caster.x
        y: caster.y
        width: caster.width
        height: caster.height
        active: VRLGraphics.shaderEffects
        sourceComponent: Item {
            VRLDropShadow {
                id: first
                anchors.fill: parent
                source: caster
                visible: false
                transparentBorder: true
                color: Qt.rgba(0, 0, 0, root.shadow[0].opacity)
                radius: root.shadow[0].radius
                samples: Math.ceil(root.shadow[0].radius) * 2 + 1
                horizontalOffset: root.shadow[0].x
                verticalOffset: root.shadow[0].y
            }

            VRLDropShadow {
                anchors.fill: parent
                source: first
                transparentBorder: true
                color: Qt.rgba(0, 0, 0, root.shadow[1].opacity)
                radius: root.shadow[1].radius
                samples: Math.ceil(root.shadow[1].radius) * 2 + 1
                horizontalOffset: root.shadow[1].x
                verticalOffset: root.shadow[1].y
            }
        }
    }
}
