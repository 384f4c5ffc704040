// A tooltip's message: wrapped to the room its capsule leaves it (`room`), never cut nor set
// smaller: a message of more lines makes its capsule, and the pill's view, taller.
import QtQuick

TooltipText {
    property real room: implicitWidth
    objectName: "dictation.pill.tooltip.message"
    wrapMode: Text.Wrap
    width: Math.min(implicitWidth, Math.max(0, room))
    anchors.verticalCenter: parent.verticalCenter
}
