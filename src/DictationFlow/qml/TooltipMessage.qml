// A tooltip's message: wrapped to the room its capsule leaves it (`room`), never cut. A message
// whose lines would rise above the pill's view (more than `maxHeight`) is set smaller to fit.
import QtQuick

TooltipText {
    property real room: implicitWidth
    property real maxHeight: 52
    objectName: "dictation.pill.tooltip.message"
    wrapMode: Text.Wrap
    width: Math.min(implicitWidth, Math.max(0, room))
    readonly property bool tooTall: implicitHeight > maxHeight
    height: tooTall ? maxHeight : implicitHeight
    fontSizeMode: tooTall ? Text.Fit : Text.FixedSize
    minimumPixelSize: 9
    anchors.verticalCenter: parent.verticalCenter
}
