// Row and card text: the system font at a fixed size and weight. Outside text stays plain text.
import QtQuick
import Vorela.DesignKit

Text {
    property real size: 14
    property int weight: Font.Medium

    font.pixelSize: size
    font.weight: weight
    color: VRLColor.textPrimary
    textFormat: Text.PlainText
    elide: Text.ElideNone
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    Accessible.ignored: !visible
}
