// A switch row: optional icon, title, optional subtitle (an empty one still shows), the switch
// at the trailing end. A tap on the text flips the switch only when `togglesOnRowTap`.
import QtQuick
import Vorela.AppUI
import Vorela.DesignKit
import Vorela.SettingsPages

Item {
    id: root

    property string icon
    property string title
    property var subtitle
    property bool togglesOnRowTap: false
    property bool checked: false
    readonly property bool hasSubtitle: subtitle !== undefined && subtitle !== null
    readonly property bool isHoveringSwitch: switchHover.hovered
    signal toggled(bool value)

    width: parent ? parent.width : implicitWidth
    implicitWidth: textColumn.implicitWidth + 16 + toggle.implicitWidth + 24
    implicitHeight: Math.max(textColumn.implicitHeight, toggle.implicitHeight) + 24

    Column {
        id: textColumn
        objectName: "textPart"
        x: 12
        width: root.width - 24 - 16 - toggle.width
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2

        Row {
            spacing: 6
            SettingsIcon {
                visible: root.icon.length > 0
                width: 16
                height: 16
                anchors.verticalCenter: parent.verticalCenter
                name: root.icon
                color: VRLColor.textPrimary
            }
            VRLText {
                objectName: "title"
                text: root.title
                textStyle: VRLTextStyle.size2Medium
                color: VRLColor.textPrimary
            }
        }
        VRLText {
            objectName: "subtitle"
            visible: root.hasSubtitle
            width: parent.width
            text: root.hasSubtitle ? root.subtitle : ""
            textStyle: VRLTextStyle.size1Medium
            color: VRLColor.textSecondary
            wrapMode: Text.WordWrap
        }
        TapHandler {
            onTapped: if (root.togglesOnRowTap) root.toggled(!root.checked)
        }
    }

    Rectangle {
        objectName: "switchHighlight"
        anchors.centerIn: toggle
        width: toggle.width + 8
        height: toggle.height + 8
        radius: height / 2
        color: root.isHoveringSwitch && root.enabled ? SettingsFills.hoverFill(VRLAppearance.dark) : "transparent"
        Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.InOutQuad } }
    }
    VorelaToggle {
        id: toggle
        objectName: "switch"
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        checked: root.checked
        Accessible.name: root.title
        onToggled: root.toggled(checked)
        HoverHandler { id: switchHover }
    }
}
