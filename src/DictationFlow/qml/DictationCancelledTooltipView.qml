// After a cancel: the note and its undo link.
import QtQuick
import Vorela.DictationFlow

TooltipCapsule {
    id: root
    signal undo()
    objectName: "dictation.pill.tooltip.cancelled"
    fixedWidth: false
    idealContentWidth: note.implicitWidth + 6 + undoLink.width

    TooltipMessage {
        id: note
        text: DictationFlowTexts.text("dictation.pill.cancelled")
        room: root.width - 24 - 6 - undoLink.width
    }
    TooltipLinkButton {
        id: undoLink
        objectName: "dictation.pill.btn.undo"
        anchors.verticalCenter: parent.verticalCenter
        text: DictationFlowTexts.text("dictation.pill.undo")
        Accessible.name: DictationFlowTexts.text("dictation.pill.accessibility.undo")
        onClicked: root.undo()
    }
}
