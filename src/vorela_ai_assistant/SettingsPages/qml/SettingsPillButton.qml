// The small capsule button of a row: pressed fill over hover fill over rest fill.
import QtQuick
import QtQuick.Templates as T
import Vorela.DesignKit
import Vorela.SettingsPages

T.AbstractButton {
    id: root

    implicitWidth: label.implicitWidth + 32
    implicitHeight: label.implicitHeight + 4
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    Accessible.role: Accessible.Button
    Accessible.name: text

    contentItem: VRLText {
        id: label
        text: root.text
        textStyle: VRLTextStyle.size2Medium
        color: VRLColor.textPrimary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        objectName: "pill"
        radius: height / 2
        color: root.pressed ? SettingsFills.pillPressedFill(VRLAppearance.dark)
             : root.hovered ? SettingsFills.pillHoverFill(VRLAppearance.dark)
             : SettingsFills.pillFill(VRLAppearance.dark)
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
