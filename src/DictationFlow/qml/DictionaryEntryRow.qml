// One entry of the word list: the word and its replacement with edit and delete buttons that
// show while the pointer is over the row, or the in-place editor while editing. A pending
// change in the owner shows a spinner and keeps the buttons from reacting.
import QtQuick
import QtQuick.Controls
import Vorela.DesignKit
import Vorela.DictationFlow

Item {
    id: root

    property string entryId
    property string word
    property string replacement
    property bool hasReplacement: false
    property bool isSaving: false
    property bool isEditing: false
    // The page's flows: update(id, word, replacement) answered by updateFinished(id, saved).
    property QtObject controller
    signal deleteRequested()
    readonly property bool isHovered: hover.hovered

    objectName: "dictation.dictionary.row." + word
    implicitHeight: isEditing ? formLoader.implicitHeight : displayRow.implicitHeight

    // Behind the content: the hover tint, and the editor's card.
    Rectangle {
        anchors.fill: parent
        radius: 16
        color: VRLColor.textPrimary
        opacity: root.isEditing || root.isHovered ? 0.03 : 0
    }

    Item {
        id: displayRow
        visible: !root.isEditing
        width: parent.width
        implicitHeight: Math.max(label.implicitHeight, 24) + 24
        height: implicitHeight

        HoverHandler {
            id: hover
            enabled: !root.isEditing
        }
        Row {
            id: label
            objectName: "dictation.dictionary.row.label"
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 24 - trailing.width - 8
            spacing: 4
            clip: true
            VRLText {
                objectName: "dictation.dictionary.row.word"
                text: root.word
                textStyle: VRLTextStyle.size2Regular
                color: VRLColor.textPrimary
            }
            VRLText {
                visible: root.hasReplacement
                text: "\u2192"
                textStyle: VRLTextStyle.size2Regular
                color: VRLColor.textPrimary
                Accessible.ignored: true
            }
            VRLText {
                objectName: "dictation.dictionary.row.replacement"
                visible: root.hasReplacement
                text: root.replacement
                textStyle: VRLTextStyle.size2Regular
                color: VRLColor.textPrimary
            }
        }
        Row {
            id: trailing
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            BusyIndicator {
                objectName: "dictation.dictionary.row.spinner"
                anchors.verticalCenter: parent.verticalCenter
                visible: root.isSaving
                running: root.isSaving
                implicitWidth: 16
                implicitHeight: 16
                padding: 0
            }
            Row {
                objectName: "dictation.dictionary.row.actions"
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                opacity: root.isHovered ? 1 : 0
                enabled: !root.isSaving
                DictionaryRowIconButton {
                    objectName: "dictation.dictionary.row.edit"
                    iconName: "icon.dictionary.pencil"
                    Accessible.name: DictionaryText.text("dictation.dictionary.row.accessibility.edit")
                    onClicked: root.isEditing = true
                }
                DictionaryRowIconButton {
                    objectName: "dictation.dictionary.row.delete"
                    symbol: "trash"
                    Accessible.name: DictionaryText.text("dictation.dictionary.row.accessibility.delete")
                    onClicked: root.deleteRequested()
                }
            }
        }
    }

    Loader {
        id: formLoader
        width: parent.width
        active: root.isEditing
        sourceComponent: DictionaryRowEditingForm {
            objectName: "dictation.dictionary.row.form"
            width: formLoader.width
            entryWord: root.word
            entryReplacement: root.replacement
            onSave: (word, replacement) => root.controller.update(root.entryId, word, replacement)
            onCancel: root.isEditing = false
        }
    }

    Connections {
        target: root.controller
        function onUpdateFinished(id, saved) {
            if (id !== root.entryId)
                return
            if (formLoader.item)
                formLoader.item.isSaving = false
            if (saved)
                root.isEditing = false
        }
    }
}
