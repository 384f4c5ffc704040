// A 16 × 16 symbol on the shared round hover plate, with a tooltip-like accessible name.
import QtQuick
import Vorela.AppUI.Controls
import Vorela.DesignKit

IconButton {
    id: root

    property string symbol
    // A character of its own where the symbol table has none.
    property string glyph
    property color symbolColor: VRLColor.textPrimary
    property real symbolSize: 12
    property int symbolWeight: Font.Normal

    mode: "light"
    isFilledAtRest: false

    Item {
        width: 16
        height: 16
        Text {
            anchors.centerIn: parent
            text: root.glyph.length > 0 ? root.glyph : VRLSymbols.glyph(root.symbol)
            color: root.symbolColor
            font.pixelSize: root.symbolSize
            font.weight: root.symbolWeight
        }
    }
}
