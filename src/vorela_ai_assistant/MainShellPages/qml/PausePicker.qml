// The pause menu: the paused-until item first while paused, then always active, one hour and
// four hours. Its label is the current choice; choosing the paused item changes nothing.
import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Vorela.AppUI
import Vorela.DesignKit
import Vorela.MainShellPages

T.AbstractButton {
    id: root

    property var model: null
    readonly property bool paused: model ? model.isPaused : false
    readonly property string pausedText: model ? MainShellPagesViews.format("grammarPolish.page.pause.pausedUntil ", [model.pausedUntilText]) : ""

    hoverEnabled: true
    implicitWidth: label.implicitWidth + 34
    implicitHeight: 24
    Accessible.role: Accessible.Button
    Accessible.name: MainShellPagesViews.text("grammarPolish.page.pause.title")
    Accessible.description: label.text
    onClicked: menu.popup(root, 0, root.height + 4)

    contentItem: Item {
        VRLText {
            id: label
            objectName: "pickerValue"
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            text: root.paused ? root.pausedText : MainShellPagesViews.text("grammarPolish.page.pause.alwaysActive")
            textStyle: VRLTextStyle.size2Regular
            color: VRLColor.textPrimary
        }
        VRLSymbol {
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron.up.chevron.down"
            font.pixelSize: 10
            color: VRLColor.textSecondary
        }
    }
    background: Rectangle {
        radius: 6
        color: VRLColor.textPrimary
        opacity: 0.06
        ControlHoverLift { anchors.fill: parent }
    }

    Menu {
        id: menu
        objectName: "pauseMenu"
        MenuItem {
            objectName: "pausedItem"
            text: root.pausedText
            visible: root.paused
            height: visible ? implicitHeight : 0
            onTriggered: root.model.choosePauseItem("paused")
        }
        MenuSeparator {
            visible: root.paused
            height: visible ? implicitHeight : 0
        }
        MenuItem {
            objectName: "alwaysActiveItem"
            text: MainShellPagesViews.text("grammarPolish.page.pause.alwaysActive")
            onTriggered: root.model.choosePauseItem("alwaysActive")
        }
        MenuItem {
            objectName: "oneHourItem"
            text: MainShellPagesViews.text("grammarPolish.page.pause.forOneHour")
            onTriggered: root.model.choosePauseItem("oneHour")
        }
        MenuItem {
            objectName: "fourHoursItem"
            text: MainShellPagesViews.text("grammarPolish.page.pause.forFourHours")
            onTriggered: root.model.choosePauseItem("fourHours")
        }
    }
}
