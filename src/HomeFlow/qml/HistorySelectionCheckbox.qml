// The history's one checkbox drawing; the owner handles the click and supplies the hover.
import QtQuick
import Vorela.DesignKit

Item {
    id: root

    property bool isSelected: false
    property bool isHovering: false
    property real hitSize: 20
    property real boxSize: 16

    width: hitSize
    height: hitSize

    Rectangle {
        objectName: "box"
        anchors.centerIn: parent
        width: root.boxSize
        height: root.boxSize
        radius: 6
        color: root.isSelected ? VRLColor.commonElectricPrimary
             : root.isHovering ? Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, 0.06)
             : "transparent"
        border.width: 0.7
        border.color: root.isSelected ? VRLColor.commonElectricPrimary
                    : root.isHovering ? VRLColor.textSecondary : VRLColor.textTertiary
        Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.InOutQuad } }
        Text {
            anchors.centerIn: parent
            text: VRLSymbols.glyph("checkmark")
            color: "white"
            font.pixelSize: 10
            font.bold: true
            opacity: root.isSelected ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.InOutQuad } }
        }
    }
}
