// One use of the welcome screen: symbol, title and a check box on a rounded row; a click
// toggles it. A screen reader hears the title and whether it is selected.
import QtQuick
import Vorela.DesignKit
import Vorela.OnboardingFlow

OnboardingPlainButton {
    id: root

    property string titleKey
    property string symbol
    property bool isSelected: false
    signal toggle()

    readonly property string title: OnboardingStrings.text(titleKey)
    readonly property color foreground: isSelected ? VRLColor.commonAlwaysWhite : VRLColor.textPrimary

    implicitHeight: 48
    text: title
    Accessible.selected: isSelected
    Accessible.name: title + ", " + OnboardingStrings.text(isSelected ? "onboarding.welcome.accessibility.selected"
                                                                      : "onboarding.welcome.accessibility.notSelected")
    onClicked: root.toggle()

    background: Rectangle {
        objectName: "rowBackground"
        radius: 16
        color: root.isSelected ? VRLColor.commonElectricPrimary
                               : (root.hovered ? VRLColor.surface_0_80 : VRLColor.surface_0_100)
        Behavior on color {
            ColorAnimation { duration: 150; easing.type: Easing.InOutQuad }
        }
    }
    contentItem: Item {
        implicitHeight: 48
        VRLSymbol {
            id: icon
            x: 16
            width: 20
            height: 20
            anchors.verticalCenter: parent.verticalCenter
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            name: root.symbol
            font.pixelSize: 16
            font.weight: Font.Medium
            color: root.foreground
        }
        Text {
            objectName: "title"
            anchors.left: icon.right
            anchors.leftMargin: 8
            anchors.right: check.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            elide: Text.ElideRight
            text: root.title
            textFormat: Text.PlainText
            font.pixelSize: 16
            font.weight: Font.Medium
            font.letterSpacing: -0.32
            color: root.foreground
        }
        Rectangle {
            id: check
            objectName: "checkBox"
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: 20
            radius: 4
            color: root.isSelected ? VRLColor.commonAlwaysWhite : "transparent"
            border.width: root.isSelected ? 0 : 1.5
            border.color: VRLColor.borderPrimary
            VRLSymbol {
                anchors.centerIn: parent
                visible: root.isSelected
                name: "checkmark"
                font.pixelSize: 12
                font.weight: Font.Bold
                color: VRLColor.commonElectricPrimary
            }
        }
    }
}
