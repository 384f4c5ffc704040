// The glass capsule of the single-row tooltips: its parts in one row, centred, 6 apart, 12 points
// in from either end; 40 points tall for a line of text, taller for a message wrapped onto more
// (with less room above and below its third line, so that three fit in the 60 points the pill's
// view has above its body; more lines make the view taller).
// Fixed ones keep their ideal width; the others are narrowed to the width they are offered
// (`offeredWidth`), where their message wraps.
import QtQuick

Item {
    id: root
    default property alias parts: row.data
    property bool fixedWidth: true
    property real offeredWidth: -1
    // Views whose text wraps give the width of their text on one line here.
    property real idealContentWidth: row.implicitWidth
    readonly property real idealWidth: idealContentWidth + 24

    implicitWidth: idealWidth
    width: fixedWidth || offeredWidth < 0 ? idealWidth : Math.min(idealWidth, offeredWidth)
    implicitHeight: row.implicitHeight > 60 ? row.implicitHeight + 16
                                            : Math.max(40, Math.min(row.implicitHeight + 16, 60))
    height: implicitHeight

    TooltipGlass {}
    Row {
        id: row
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
    }
}
