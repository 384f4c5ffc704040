// The in-place editor of one entry: starts from the entry as stored, normalises and measures on
// save, and asks the row to store the edited entry. Its texts stay until the row answers;
// cancel (its button, or Escape anywhere in the form) puts them back and leaves at once, even
// while a save runs.
import QtQuick
import Vorela.DictationFlow

Item {
    id: root

    property string entryWord
    property string entryReplacement
    property string wordText: entryWord
    property string replacementText: entryReplacement
    property bool isReplacementEnabled: entryReplacement.length > 0
    property bool isEntryTooLong: false
    property bool isSaving: false
    readonly property alias editor: editor
    // The edited word, and the replacement or null.
    signal save(string word, var replacement)
    signal cancel()

    function saveStep() {
        if (isSaving)
            return
        const word = DictionaryText.normalized(wordText)
        // Compared with "": Qt 6.4's compiled `.length` of a local string crashes.
        if (word === "")
            return
        const replacement = DictionaryText.normalized(replacementText)
        if (DictionaryText.isTooLong(word, replacement, isReplacementEnabled)) {
            isEntryTooLong = true
            return
        }
        isSaving = true
        save(word, isReplacementEnabled && replacement !== "" ? replacement : null)
    }
    function cancelStep() {
        wordText = entryWord
        replacementText = entryReplacement
        isReplacementEnabled = entryReplacement.length > 0
        cancel()
    }

    implicitHeight: editor.implicitHeight

    // Reaches the form from its fields and buttons, which leave Escape to their parents.
    Keys.onEscapePressed: (event) => {
        event.accepted = true
        cancelStep()
    }

    DictionaryEntryEditor {
        id: editor
        width: parent.width
        wordText: root.wordText
        replacementText: root.replacementText
        isReplacementEnabled: root.isReplacementEnabled
        primaryActionLabel: "dictation.dictionary.update.button"
        secondaryActionLabel: root.isSaving ? "dictation.dictionary.close.button" : "dictation.dictionary.cancel.button"
        hasSecondaryAction: true
        isSaving: root.isSaving
        locksDraftWhileSaving: true
        onWordTextEdited: (text) => root.wordText = text
        onReplacementTextEdited: (text) => root.replacementText = text
        onReplacementEnabledEdited: (on) => root.isReplacementEnabled = on
        onPrimaryAction: root.saveStep()
        onSecondaryAction: root.cancelStep()
    }
    DictionaryAlert {
        objectName: "dictation.dictionary.row.tooLong.alert"
        shown: root.isEntryTooLong
        titleText: DictionaryText.tooLongTitle()
        cancelLabel: DictionaryText.text("dictation.dictionary.tooLong.alert.confirm")
        onDismissed: root.isEntryTooLong = false
    }
}
