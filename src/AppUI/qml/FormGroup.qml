// The rounded plate behind a group of settings rows (radius 16; the primary text colour at 0.06
// while highlighted, 0.03 otherwise). With `clipsContent` the rows are cut to the plate's shape.
// The rows are the group's children.
import QtQuick
import Vorela.DesignKit

Item {
    id: root

    property bool highlighted: false
    property bool clipsContent: true
    default property alias content: rows.data

    implicitWidth: rows.childrenRect.width
    implicitHeight: rows.childrenRect.height
    Accessible.role: Accessible.Grouping

    Rectangle {
        id: plate
        objectName: "plate"
        anchors.fill: parent
        radius: 16
        color: VRLColor.textPrimary
        opacity: root.highlighted ? 0.06 : 0.03
    }

    Item {
        id: rows
        anchors.fill: parent
        // Without shaders the rows are cut square, inside the plate's rounded corners.
        clip: root.clipsContent && !VRLGraphics.shaderEffects
        layer.enabled: root.clipsContent && VRLGraphics.shaderEffects
        layer.effect: VRLOpacityMask {
            maskSource: Rectangle {
                width: rows.width
                height: rows.height
                radius: 16
            }
        }
    }
}
