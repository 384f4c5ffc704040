// One line of input for a dictionary entry: the word, the replacement behind an arrow while the
// box is ticked, the box, and the primary and optional secondary buttons. The texts and the
// flag belong to the owner: the editor shows them and reports edits; it keeps only focus and
// hover. It validates nothing beyond "the word holds more than spaces and tabs".
import QtQuick
import QtQuick.Controls
import Vorela.DesignKit
import Vorela.DictationFlow

Item {
    id: root

    property string wordText
    property string replacementText
    property bool isReplacementEnabled: true
    property string primaryActionLabel
    // Empty: no secondary button.
    property string secondaryActionLabel
    property bool hasSecondaryAction: false
    property bool isSaving: false
    property bool locksDraftWhileSaving: false
    readonly property bool canSubmit: !isSaving && DictionaryText.canSubmit(wordText)
    readonly property bool draftLocked: isSaving && locksDraftWhileSaving

    signal wordTextEdited(string text)
    signal replacementTextEdited(string text)
    signal replacementEnabledEdited(bool enabled)
    signal primaryAction()
    signal secondaryAction()

    function submitIfPossible() {
        if (canSubmit)
            primaryAction()
    }

    implicitHeight: line.implicitHeight + 24
    implicitWidth: line.implicitWidth + 24

    Row {
        id: line
        x: 12
        y: 12
        width: root.width - 24
        spacing: 16

        Row {
            id: fields
            objectName: "dictation.dictionary.editor.fields"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, line.width - checkGroup.width - buttons.width - 2 * line.spacing)
            spacing: 16
            enabled: !root.draftLocked
            readonly property real fieldWidth: root.isReplacementEnabled
                                               ? (width - arrow.width - 2 * spacing) / 2 : width

            DictionaryEditorTextField {
                objectName: "dictation.dictionary.editor.word"
                width: fields.fieldWidth
                placeholder: DictionaryText.text("dictation.dictionary.word.placeholder")
                text: root.wordText
                onEdited: (text) => root.wordTextEdited(text)
                onCommit: root.submitIfPossible()
            }
            VRLText {
                id: arrow
                anchors.verticalCenter: parent.verticalCenter
                visible: root.isReplacementEnabled
                text: "\u2192"
                font.pixelSize: 12
                font.weight: Font.Medium
                color: VRLColor.textSecondary
                Accessible.ignored: true
            }
            DictionaryEditorTextField {
                objectName: "dictation.dictionary.editor.replacement"
                visible: root.isReplacementEnabled
                width: fields.fieldWidth
                placeholder: DictionaryText.text("dictation.dictionary.replacement.placeholder")
                text: root.replacementText
                onEdited: (text) => root.replacementTextEdited(text)
                onCommit: root.submitIfPossible()
            }
        }
        Row {
            id: checkGroup
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            enabled: !root.draftLocked
            DictionaryEditorCheckbox {
                objectName: "dictation.dictionary.editor.replacementToggle"
                anchors.verticalCenter: parent.verticalCenter
                checked: root.isReplacementEnabled
                Accessible.name: caption.text
                onToggled: root.replacementEnabledEdited(checked)
            }
            VRLText {
                id: caption
                anchors.verticalCenter: parent.verticalCenter
                text: DictionaryText.text("dictation.dictionary.replacement.label")
                textStyle: VRLTextStyle.size2Regular
                color: VRLColor.textPrimary
            }
        }
        Row {
            id: buttons
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            BusyIndicator {
                objectName: "dictation.dictionary.editor.spinner"
                anchors.verticalCenter: parent.verticalCenter
                visible: root.isSaving
                running: root.isSaving
                implicitWidth: 16
                implicitHeight: 16
                padding: 0
            }
            DictionaryEditorButton {
                objectName: "dictation.dictionary.editor.primary"
                anchors.verticalCenter: parent.verticalCenter
                text: DictionaryText.text(root.primaryActionLabel)
                isActive: root.canSubmit
                enabled: root.canSubmit
                onClicked: root.primaryAction()
            }
            DictionaryEditorButton {
                objectName: "dictation.dictionary.editor.secondary"
                anchors.verticalCenter: parent.verticalCenter
                visible: root.secondaryActionLabel.length > 0 && root.hasSecondaryAction
                primary: false
                text: DictionaryText.text(root.secondaryActionLabel)
                onClicked: root.secondaryAction()
            }
        }
    }
}
