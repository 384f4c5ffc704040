// One global shortcut on a settings page: its key caps (click: record), the activation menu, or
// the recording prompt (click: cancel). A conflict sentence shows in a popover for five seconds.
// The view records nothing itself.
import QtQuick
import QtQuick.Controls
import Vorela.AppUI
import Vorela.DesignKit

Item {
    id: root

    // keys (list of texts), activationType ("hold", "tap", "doubleTap" or ""),
    // availableActivationTypes (list of those), isRecording.
    property var info: ({ keys: [], activationType: "", availableActivationTypes: [], isRecording: false })
    property var conflictMessage: null
    property var conflictID: null
    property string buttonIdentifier: ""
    // From an enclosing control that tracks the pointer itself; null: our own hover.
    property var hovered: null
    property var activeModifierKeys: []
    signal tapped()
    signal cancelled()
    signal activationTypeChanged(string type)

    readonly property bool isConflictPopoverVisible: popoverState.visible
    readonly property bool isHovered: hover.hovered
    readonly property bool hoverState: hovered === null || hovered === undefined ? isHovered : hovered
    readonly property string face: info.isRecording ? "recording" : (info.activationType ? "activation" : "keys")
    readonly property color hoverPlate: Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, 0.08)
    readonly property var easeInOut: [0.42, 0, 0.58, 1, 1, 1]

    implicitWidth: face === "recording" ? recording.implicitWidth : face === "activation" ? activation.implicitWidth : keysButton.implicitWidth
    implicitHeight: 24

    ConflictPopoverState {
        id: popoverState
        conflictMessage: root.conflictMessage
        conflictID: root.conflictID
    }
    HoverHandler { id: hover }

    // Recording: the prompt; a border only at rest.
    AbstractButton {
        id: recording
        objectName: "shortcut.recording.btn"
        visible: root.face === "recording"
        anchors.right: parent.right
        height: 24
        implicitWidth: recordingLabel.implicitWidth + 32
        hoverEnabled: false
        Accessible.role: Accessible.Button
        Accessible.name: recordingLabel.text
        onClicked: root.cancelled()
        background: Rectangle {
            radius: 6
            color: root.hoverState ? root.hoverPlate : "transparent"
            border.color: VRLColor.borderPrimary
            border.width: root.hoverState ? 0 : 0.5
        }
        contentItem: Text {
            id: recordingLabel
            text: AppUIViews.text("main.shortcuts.pressShortcut")
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: 14
            font.weight: Font.Medium
            color: VRLColor.textTertiary
        }
    }

    // Idle with a combination: the key caps, or the prompt to record.
    AbstractButton {
        id: keysButton
        objectName: root.buttonIdentifier
        visible: root.face === "keys"
        anchors.right: parent.right
        height: 24
        implicitWidth: keysRow.implicitWidth
        hoverEnabled: false
        Accessible.role: Accessible.Button
        Accessible.name: root.info.keys.length > 0 ? root.info.keys.map(k => AppUIViews.keyAccessibilityName(k)).join(" ") : AppUIViews.text("main.shortcuts.recordShortcut")
        onClicked: root.tapped()
        background: Rectangle {
            radius: 6
            color: root.hoverState ? root.hoverPlate : "transparent"
            Behavior on color { ColorAnimation { duration: 150 } }
        }
        contentItem: Row {
            id: keysRow
            spacing: 4
            Text {
                visible: root.info.keys.length === 0
                height: 24
                leftPadding: 16; rightPadding: 16
                verticalAlignment: Text.AlignVCenter
                text: AppUIViews.text("main.shortcuts.recordShortcut")
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.weight: Font.Medium
                color: VRLColor.textTertiary
            }
            Repeater {
                model: root.info.keys
                ShortcutKeyBadge {
                    required property string modelData
                    key: modelData
                    activeModifierKeys: root.activeModifierKeys
                    containerHovered: root.hoverState
                }
            }
        }
    }

    // Idle with an activation type: the menu.
    AbstractButton {
        id: activation
        objectName: "activationMenu"
        visible: root.face === "activation"
        anchors.right: parent.right
        height: 24
        implicitWidth: activationRow.implicitWidth + 12
        hoverEnabled: false
        Accessible.role: Accessible.ButtonMenu
        Accessible.name: activationLabel.text
        onClicked: menu.open()
        background: Rectangle {
            radius: 6
            color: root.hoverState ? root.hoverPlate : "transparent"
            Behavior on color { ColorAnimation { duration: 150 } }
        }
        contentItem: Row {
            id: activationRow
            leftPadding: 6
            spacing: 8
            Text {
                id: activationLabel
                anchors.verticalCenter: parent.verticalCenter
                text: AppUIViews.activationLabel(root.info.activationType || "")
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.weight: Font.Medium
                color: VRLColor.textPrimary
            }
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 18; height: 18; radius: 9
                color: root.hoverState ? "transparent" : Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, 0.05)
                VRLSymbol { anchors.centerIn: parent; name: "chevron.up.chevron.down"; font.pixelSize: 13; font.weight: Font.Medium }
            }
        }
        Menu {
            id: menu
            y: activation.height
            Repeater {
                model: root.info.availableActivationTypes
                MenuItem {
                    required property string modelData
                    text: AppUIViews.activationLabel(modelData)
                    onTriggered: root.activationTypeChanged(modelData)
                }
            }
        }
    }

    VRLPopover {
        objectName: "conflictPopover"
        anchorItem: root
        presented: root.isConflictPopoverVisible
        padding: 0
        onPresentedChanged: if (!presented) popoverState.dismiss()
        Row {
            leftPadding: 12; rightPadding: 12; topPadding: 8; bottomPadding: 8
            spacing: 6
            visible: root.conflictMessage !== null && root.conflictMessage !== undefined
            VRLSymbol { anchors.verticalCenter: parent.verticalCenter; name: "exclamationmark.triangle.fill"; font.pixelSize: 12; font.weight: Font.Medium; color: VRLColor.commonOrange }
            Text {
                objectName: "conflictText"
                anchors.verticalCenter: parent.verticalCenter
                text: root.conflictMessage || ""
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.weight: Font.Medium
                color: VRLColor.textPrimary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
}
