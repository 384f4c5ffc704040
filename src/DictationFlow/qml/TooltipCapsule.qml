// The 40-point glass capsule of the single-row tooltips: its parts in one row, centred, 6 apart,
// 12 points in from either end. Fixed ones keep their ideal width; the others are narrowed to the
// width they are offered (`offeredWidth`) and cut their text.
import QtQuick

Item {
    id: root
    default property alias parts: row.data
    property bool fixedWidth: true
    property real offeredWidth: -1
    // Views that cut their text give the uncut width here.
    property real idealContentWidth: row.implicitWidth
    readonly property real idealWidth: idealContentWidth + 24

    implicitWidth: idealWidth
    width: fixedWidth || offeredWidth < 0 ? idealWidth : Math.min(idealWidth, offeredWidth)
    implicitHeight: 40
    height: 40

    TooltipGlass {}
    Row {
        id: row
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
    }
}
