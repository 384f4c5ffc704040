// The report's free text: plain text only, no scroll bars, the placeholder while empty. Typing
// writes `text` on every change; a new `text` from outside replaces the editor's without
// writing back.
import QtQuick
import Vorela.DesignKit

Flickable {
    id: root

    property string text
    property string placeholder
    signal edited(string text)

    clip: true
    contentWidth: width
    contentHeight: edit.implicitHeight
    boundsBehavior: Flickable.StopAtBounds
    interactive: contentHeight > height

    onTextChanged: if (edit.text !== root.text) edit.text = root.text

    TextEdit {
        id: edit
        objectName: "messageEdit"
        width: root.width
        leftPadding: 2
        rightPadding: 2
        topPadding: 6
        bottomPadding: 6
        focus: true
        wrapMode: TextEdit.Wrap
        textFormat: TextEdit.PlainText
        selectByMouse: true
        font.pixelSize: 14
        color: VRLColor.textPrimary
        selectionColor: VRLColor.commonElectricPrimary
        Accessible.role: Accessible.EditableText
        Accessible.name: root.placeholder
        onTextChanged: if (text !== root.text) root.edited(text)
        onCursorRectangleChanged: {
            if (cursorRectangle.y < root.contentY)
                root.contentY = cursorRectangle.y
            else if (cursorRectangle.y + cursorRectangle.height > root.contentY + root.height)
                root.contentY = cursorRectangle.y + cursorRectangle.height - root.height
        }

        Text {
            objectName: "placeholder"
            x: edit.leftPadding
            y: edit.topPadding
            width: edit.width - 4
            visible: edit.text.length === 0
            text: root.placeholder
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: VRLColor.textTertiary
            Accessible.ignored: true
        }
    }
}
