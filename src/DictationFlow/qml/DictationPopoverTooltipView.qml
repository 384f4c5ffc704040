// A plain note: its text alone, cut to the offered width.
import QtQuick

TooltipCapsule {
    id: root
    property string text
    fixedWidth: false
    idealContentWidth: note.implicitWidth

    TooltipText {
        id: note
        text: root.text
        anchors.verticalCenter: parent.verticalCenter
        maximumLineCount: 1
        elide: Text.ElideRight
        width: Math.min(implicitWidth, Math.max(0, root.width - 24))
    }
}
