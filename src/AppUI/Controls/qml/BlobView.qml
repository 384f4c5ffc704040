// Background and foreground seen through a wobbling circle, growing with the meter's power.
// Put the views in `background` and `foreground`; the blob is the largest centred square.
// Without shaders nothing can be seen through the circle: the circle is filled with `fillColor`
// (a plain-coloured background's own colour) and the foreground drawn over it, cut square; a
// background of no one colour shows itself, cut square.
import QtQuick
import Vorela.AppUI.Controls
import Vorela.DesignKit

Item {
    id: root

    property bool isActive: false
    property alias powerType: powerScale.powerType
    property alias powerToScaleRatio: powerScale.powerToScaleRatio
    property alias powerEasing: powerScale.powerEasing
    property AudioMeter meter: AudioMeters.shared
    property alias seed: mask.seed
    property alias background: backgroundSlot.data
    property alias foreground: foregroundSlot.data
    readonly property real side: Math.min(width, height)
    readonly property alias wobblyCircle: mask
    property color fillColor: {
        const first = backgroundSlot.children.length > 0 ? backgroundSlot.children[0] : null;
        return first && first.color !== undefined ? first.color : "transparent";
    }

    Accessible.role: Accessible.Graphic
    Accessible.name: "Audio level"

    BlobScale {
        id: powerScale
        meter: root.meter
    }

    Item {
        id: blob
        objectName: "blob"
        width: root.side
        height: root.side
        anchors.centerIn: parent
        scale: powerScale.scale
        Behavior on scale {
            NumberAnimation { duration: 150; easing.type: Easing.Bezier; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1] }
        }

        Item {
            id: content
            anchors.fill: parent
            visible: !VRLGraphics.shaderEffects
            clip: !VRLGraphics.shaderEffects
            Item {
                id: backgroundSlot
                objectName: "background"
                anchors.fill: parent
                visible: VRLGraphics.shaderEffects || root.fillColor.a === 0
                scale: root.isActive ? 1.15 : 1
                Behavior on scale {
                    NumberAnimation { duration: 150; easing.type: Easing.Bezier; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1] }
                }
            }
            Item {
                id: foregroundSlot
                anchors.fill: parent
            }
        }
        WobblyCircle {
            id: mask
            anchors.fill: parent
            active: root.isActive
            wobbleRange: root.side * (1 - 1 / 1.15) / 2
            points: 10
            duration: 1
            visible: !VRLGraphics.shaderEffects
            fillColor: VRLGraphics.shaderEffects ? "black" : root.fillColor
            z: -1
        }
        Loader {
            anchors.fill: parent
            active: VRLGraphics.shaderEffects
            sourceComponent: VRLOpacityMask {
                source: content
                maskSource: mask
            }
        }
    }
}
