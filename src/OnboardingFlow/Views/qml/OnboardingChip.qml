// A selectable answer pill: an optional template icon of the module's images and the title as
// given. The step decides `isSelected`; a selected chip is electric and ignores hover.
import QtQuick
import Vorela.DesignKit
import Vorela.OnboardingFlow

OnboardingPlainButton {
    id: root

    property string title
    property string iconName
    property bool isSelected: false
    readonly property bool isHovered: hovered

    text: title
    checkable: false
    checked: isSelected
    Accessible.checkable: true
    Accessible.checked: isSelected
    Accessible.selected: isSelected

    contentItem: Rectangle {
        readonly property color tint: root.isSelected ? VRLColor.commonAlwaysWhite : VRLColor.textSecondary
        implicitWidth: row.implicitWidth + 32
        implicitHeight: row.implicitHeight + 16
        radius: 12
        color: root.isSelected ? VRLColor.commonElectricPrimary
                               : (root.isHovered ? VRLColor.surface_0_80 : VRLColor.surface_0_100)
        Behavior on color {
            ColorAnimation { duration: root.isSelected ? 150 : 120; easing.type: Easing.InOutQuad }
        }

        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            OnboardingIcon {
                objectName: "chipIcon"
                visible: root.iconName.length > 0
                width: 16
                height: 16
                anchors.verticalCenter: parent.verticalCenter
                name: root.iconName
                color: parent.parent.tint
            }
            Text {
                objectName: "chipTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: root.title
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.weight: Font.Medium
                font.letterSpacing: -0.28
                color: parent.parent.tint
            }
        }
    }
}
