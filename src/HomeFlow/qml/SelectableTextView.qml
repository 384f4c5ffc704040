// Read-only, selectable plain text sized by its own measurement of the offered width, the same
// layout the text edit uses, so a row has its height before the text is drawn. With a
// `maxHeight` the view clips below it; it never scrolls.
import QtQuick
import Vorela.HomeFlow

Item {
    id: root

    property string text
    property font font
    property color color
    // A number caps the height; undefined: as tall as the text.
    property var maxHeight: undefined
    readonly property bool hasMaxHeight: maxHeight !== undefined && maxHeight !== null
    readonly property real measuredHeight: {
        const h = HomeTextMeasure.measuredHeight(root.text, root.font, root.width);
        return h < 0 ? edit.contentHeight : h;
    }
    readonly property alias selectedText: edit.selectedText

    implicitHeight: hasMaxHeight ? Math.max(0, Math.min(maxHeight, measuredHeight)) : measuredHeight
    clip: hasMaxHeight

    TextEdit {
        id: edit
        objectName: "selectableText"
        width: root.width
        height: root.hasMaxHeight ? root.height : root.measuredHeight
        readOnly: true
        selectByMouse: true
        persistentSelection: false
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
        textMargin: 0
        font: root.font
        color: root.color
        selectionColor: Qt.rgba(0.25, 0.33, 0.94, 0.3)
        selectedTextColor: root.color
        text: root.text
        Accessible.role: Accessible.StaticText
        Accessible.name: root.text
        // Copies carry plain text only.
        Keys.onPressed: event => {
            if (event.matches(StandardKey.Copy) && edit.selectedText.length > 0) {
                HomeClipboard.setText(edit.selectedText);
                event.accepted = true;
            }
        }
    }
}
