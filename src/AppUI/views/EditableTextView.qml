// A scrolling multi-line plain-text editor bound to `text`, with a placeholder, focus on appear
// and an optional character limit (UTF-16 code units) that keeps what fits of a paste or typing,
// in whole characters.
// Writes from outside replace the editor's text (caret to the end) only when they differ.
import QtQuick
import QtQuick.Controls
import Vorela.AppUI
import Vorela.DesignKit

ScrollView {
    id: root

    property string text
    property font textFont: Qt.font({ pixelSize: 14 })
    property color textColor: VRLColor.textPrimary
    property string placeholderText
    property color placeholderColor: VRLColor.textTertiary
    property bool focusOnAppear: false
    // Negative: no limit.
    property int characterLimit: -1
    // Typing and pasting, after the limit.
    signal textEdited(string text)

    property string _accepted: ""

    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
    ScrollBar.vertical.policy: ScrollBar.AsNeeded

    function applyExternal(value) {
        if (editor.text === value)
            return
        root._accepted = value
        editor.text = value
        editor.cursorPosition = value.length
    }
    onTextChanged: applyExternal(text)

    TextArea {
        id: editor
        objectName: "editor"
        font: root.textFont
        color: root.textColor
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.Wrap
        selectByMouse: true
        leftPadding: 4; rightPadding: 4; topPadding: 4; bottomPadding: 4
        background: null
        placeholderText: root.placeholderText
        placeholderTextColor: root.placeholderColor
        Accessible.role: Accessible.EditableText
        Accessible.name: root.placeholderText

        onTextChanged: {
            const old = root._accepted
            const now = text
            if (now === old)
                return
            if (root.characterLimit >= 0 && now.length > root.characterLimit && now.length > old.length) {
                const edit = AppUIViews.limitedEdit(old, now, root.characterLimit)
                root._accepted = edit.text
                text = edit.text
                cursorPosition = edit.cursor
            } else {
                root._accepted = now
            }
            root.text = root._accepted
            root.textEdited(root._accepted)
        }
    }

    Component.onCompleted: {
        applyExternal(text)
        editor.cursorPosition = editor.text.length
        if (focusOnAppear)
            Qt.callLater(() => editor.forceActiveFocus())
    }
}
