// Text in one of the kit's styles: each line takes its natural height plus the style's line
// spacing, half of it above the first line (the extra height of a fixed-height line falls below
// its glyphs, so the last line ends half a spacing below them). The size stays the style's
// whatever the desktop's text scale.
// Outside text is plain text: AutoText would render markup.
import QtQuick
import Vorela.DesignKit

Text {
    id: root

    property var textStyle: VRLTextStyle.size3Regular
    property bool monospaced: false
    readonly property real lineSpacing: textStyle.lineSpacing

    font: monospaced ? textStyle.monospacedFont : textStyle.font
    color: VRLColor.textPrimary
    textFormat: Text.PlainText
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    lineHeightMode: Text.FixedHeight
    lineHeight: metrics.height + lineSpacing
    topPadding: lineSpacing / 2
    bottomPadding: -lineSpacing / 2

    FontMetrics {
        id: metrics
        font: root.font
    }
}
