// A symbol by name from the kit's one table (VRLSymbols.glyph), drawn as a glyph of the UI
// font; an unknown name draws nothing. Decorative: callers name the control.
import QtQuick
import Vorela.DesignKit

Text {
    property string name

    text: VRLSymbols.glyph(name)
    textFormat: Text.PlainText
    color: VRLColor.textPrimary
    Accessible.ignored: true
}
