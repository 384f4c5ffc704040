// A tooltip's message: wrapped to the room its capsule leaves it (`room`), never cut.
import QtQuick

TooltipText {
    property real room: implicitWidth
    objectName: "dictation.pill.tooltip.message"
    wrapMode: Text.Wrap
    width: Math.min(implicitWidth, Math.max(0, room))
    anchors.verticalCenter: parent.verticalCenter
}
