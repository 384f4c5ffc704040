// A plain note: its text alone, wrapped to the offered width.
import QtQuick

TooltipCapsule {
    id: root
    property string text
    fixedWidth: false
    idealContentWidth: note.implicitWidth

    TooltipMessage { id: note; text: root.text; room: root.width - 24 }
}
