// One row of the language dropdown: checkbox, title and, for a language, its own name in
// grey. The fill shows hover over selection; a selected row says so to screen readers.
import QtQuick
import Vorela.DesignKit
import Vorela.OnboardingFlow

OnboardingPlainButton {
    id: root

    property string title
    property string detail
    property bool isSelected: false
    property bool isHovered: false

    signal hoverChanged(bool inside)

    height: 36
    text: title
    onHoveredChanged: root.hoverChanged(hovered)
    Accessible.checkable: true
    Accessible.checked: isSelected
    Accessible.selected: isSelected

    contentItem: Rectangle {
        implicitHeight: 36
        radius: 8
        color: Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, root.isHovered ? 0.09 : (root.isSelected ? 0.05 : 0))
        Behavior on color {
            ColorAnimation { duration: 120; easing.type: Easing.InOutQuad }
        }

        Rectangle {
            id: box
            objectName: "checkbox"
            x: 8 + (16 - width) / 2
            anchors.verticalCenter: parent.verticalCenter
            width: 13.333
            height: 13.333
            radius: 4
            color: root.isSelected ? VRLColor.textPrimary : "transparent"
            border.width: 0.5
            border.color: root.isSelected ? VRLColor.textPrimary : VRLColor.textTertiary
            Behavior on color {
                ColorAnimation { duration: 120; easing.type: Easing.InOutQuad }
            }
            VRLSymbol {
                anchors.centerIn: parent
                visible: root.isSelected
                name: "checkmark"
                font.pixelSize: 8
                font.weight: Font.Bold
                color: VRLColor.backgroundPrimary
            }
        }
        Text {
            id: titleText
            objectName: "rowTitle"
            x: 8 + 16 + 6
            anchors.verticalCenter: parent.verticalCenter
            text: root.title
            textFormat: Text.PlainText
            font.pixelSize: 14
            font.weight: Font.Medium
            font.letterSpacing: -0.28
            color: VRLColor.textPrimary
        }
        Text {
            objectName: "rowDetail"
            visible: root.detail.length > 0
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.left: titleText.right
            anchors.leftMargin: 8
            horizontalAlignment: Text.AlignRight
            anchors.verticalCenter: parent.verticalCenter
            elide: Text.ElideRight
            text: root.detail
            textFormat: Text.PlainText
            font.pixelSize: 14
            font.letterSpacing: -0.28
            color: VRLColor.textSecondary
        }
    }
}
