// A titled card of shortcut rows with dividers between them. `rows` lists
// { field, title, subtitle, identifier, activation } in display order; `collapsedCount` rows
// show until the card is expanded (all of them without a toggle).
import QtQuick
import QtQuick.Controls
import Vorela.AppUI
import Vorela.AppUI.Controls
import Vorela.DesignKit

Column {
    id: root

    property QtObject viewModel
    property string titleKey
    property string identifier
    property var rows: []
    property bool hasToggle: false
    property int collapsedCount: rows.length
    property bool isExpanded: false
    readonly property bool isToggleHovered: toggle.hovered

    spacing: 8

    VRLText {
        id: title
        text: root.viewModel ? root.viewModel.text(root.titleKey) : ""
        textStyle: VRLTextStyle.size3Medium
        color: VRLColor.textPrimary
        textFormat: Text.PlainText
    }

    FormGroup {
        objectName: root.identifier
        width: root.width
        implicitHeight: card.implicitHeight
        Accessible.name: title.text

        Column {
            id: card
            width: parent.width

            Repeater {
                model: root.rows.length
                delegate: Column {
                    required property int index
                    readonly property var spec: root.rows[index]
                    width: card.width
                    visible: !root.hasToggle || root.isExpanded || index < root.collapsedCount
                    RowDivider { visible: index > 0; width: parent.width }
                    ShortcutRowView {
                        width: parent.width
                        viewModel: root.viewModel
                        field: spec.field
                        title: root.viewModel ? (root.viewModel.revision, root.viewModel.text(spec.title)) : ""
                        subtitle: spec.subtitle && root.viewModel ? root.viewModel.text(spec.subtitle) : undefined
                        buttonIdentifier: spec.identifier
                        offersActivationTypeChange: spec.activation === true
                    }
                }
            }

            RowDivider { visible: root.hasToggle; width: parent.width }
            AbstractButton {
                id: toggle
                objectName: root.hasToggle ? "shortcuts.toggleMoreShortcuts.btn" : ""
                visible: root.hasToggle
                width: parent.width
                implicitHeight: toggleLabel.implicitHeight + 24
                hoverEnabled: true
                Accessible.role: Accessible.Button
                Accessible.name: toggleLabel.text
                onClicked: {
                    // No recording survives the collapse.
                    if (root.isExpanded)
                        root.viewModel.cancelRecordingFromPage();
                    root.isExpanded = !root.isExpanded;
                }
                background: Rectangle {
                    color: VRLColor.textPrimary
                    opacity: toggle.hovered ? 0.06 : 0
                    Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
                }
                contentItem: Item {
                    VRLText {
                        id: toggleLabel
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.viewModel ? root.viewModel.text(root.isExpanded ? "shortcuts.lessShortcuts.button"
                                                                                 : "shortcuts.moreShortcuts.button") : ""
                        textStyle: VRLTextStyle.size2Medium
                        color: VRLColor.textPrimary
                        textFormat: Text.PlainText
                    }
                    ShortcutsIcon {
                        width: 14
                        height: 14
                        anchors.right: parent.right
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        name: "chevron.down"
                        color: toggle.hovered ? VRLColor.textPrimary : VRLColor.textSecondary
                        opacity: toggle.hovered ? 1 : 0.5
                        rotation: root.isExpanded ? 180 : 0
                    }
                }
            }
        }
    }
}
