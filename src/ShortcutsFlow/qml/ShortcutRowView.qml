// One shortcut: title and subtitle, the activation-type choice of a modifiable setting, the key
// caps (click: record), and on hover the edit and clear buttons; where no key sets it off in this
// session, the command to bind in the desktop in place of the caps, and nothing to record where
// only the desktop binds. Every action goes to the caller.
import QtQuick
import QtQuick.Controls
import Vorela.AppUI
import Vorela.AppUI.Controls
import Vorela.DesignKit

Item {
    id: root

    property QtObject viewModel
    property string field
    property string title
    property var subtitle
    property string buttonIdentifier
    property bool offersActivationTypeChange: false
    // Re-read on every change the rows show.
    readonly property var info: viewModel ? (viewModel.revision, viewModel.rowInfo(field)) : ({})
    readonly property var conflictMessage: viewModel ? (viewModel.revision, viewModel.conflictMessage(field) || null) : null
    readonly property var conflictID: viewModel ? (viewModel.revision, viewModel.conflictID(field) || null) : null
    readonly property bool isHovering: hover.hovered
    readonly property bool showsActions: isHovering && !info.isRecording && !info.isEmpty
                                         && info.isRecordable !== false
    readonly property string bindText: info.bindText || ""

    implicitWidth: row.implicitWidth + 24
    implicitHeight: row.height

    HoverHandler { id: hover }

    SettingsRow {
        id: row
        x: 12
        width: root.width - 24
        height: Math.max(implicitHeight, 24) + 24
        title: root.title
        subtitle: root.subtitle

        Row {
            spacing: 8

            ShortcutSettingView {
                objectName: "shortcut.activation." + root.field
                visible: root.info.isModifiable === true
                info: ({ keys: [], activationType: root.info.activationType || "",
                         availableActivationTypes: root.info.availableActivationTypes || [], isRecording: false })
                onActivationTypeChanged: (type) => {
                    if (root.offersActivationTypeChange)
                        root.viewModel.changeActivationType(type, root.field);
                }
            }
            VRLText {
                objectName: "shortcut.bind." + root.field
                visible: root.bindText.length > 0
                width: Math.min(implicitWidth, 280)
                text: root.bindText
                textStyle: VRLTextStyle.size2Regular
                color: VRLColor.textSecondary
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
            }
            ShortcutSettingView {
                id: keyView
                visible: root.bindText.length === 0
                info: ({ keys: root.info.keys || [], activationType: "",
                         availableActivationTypes: ["hold", "tap", "doubleTap"], isRecording: root.info.isRecording === true })
                conflictMessage: root.conflictMessage
                conflictID: root.conflictID
                buttonIdentifier: root.buttonIdentifier
                onTapped: if (root.info.isRecordable !== false) root.viewModel.startRecording(root.field)
                onCancelled: root.viewModel.cancelRecordingFromPage()
                ToolTip.visible: keyView.isHovered && !root.info.isRecording && !root.info.isEmpty
                ToolTip.text: root.viewModel ? root.viewModel.text("shortcuts.row.editHint") : ""
                ToolTip.delay: 600
            }
            IconButton {
                objectName: "shortcut.edit.btn"
                visible: root.showsActions
                accessibleName: root.viewModel ? root.viewModel.text("shortcuts.row.edit") : ""
                onClicked: root.viewModel.startRecording(root.field)
                ShortcutsIcon { width: 14; height: 14; x: 1; y: 1; name: "vrl.edit"; color: VRLColor.textPrimary }
            }
            IconButton {
                objectName: "shortcut.clear.btn"
                visible: root.showsActions
                accessibleName: root.viewModel ? root.viewModel.text("shortcuts.row.clear") : ""
                onClicked: root.viewModel.clearShortcut(root.field)
                ShortcutsIcon { width: 16; height: 16; name: "xmark"; color: VRLColor.textPrimary }
            }
        }
    }
}
