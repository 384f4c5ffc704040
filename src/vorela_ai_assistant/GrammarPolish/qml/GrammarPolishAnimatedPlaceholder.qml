// The instruction field's placeholder: Try "…" with an example typed letter by letter while it
// is on screen. Takes no pointer events, so clicks reach the field below.
import QtQuick
import Vorela.DesignKit
import Vorela.GrammarPolish

Row {
    id: root

    property alias examples: typing.examples

    spacing: 0
    Accessible.ignored: true

    GrammarPolishTypingPlaceholder {
        id: typing
        running: root.visible
    }
    Text {
        text: qsTr("Try \"")
        textFormat: Text.PlainText
        font.pixelSize: 14
        color: Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, 0.42)
    }
    Text {
        objectName: "placeholderExample"
        text: typing.visibleText
        textFormat: Text.PlainText
        font.pixelSize: 14
        color: Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, 0.52)
    }
    Text {
        text: qsTr("\"")
        textFormat: Text.PlainText
        font.pixelSize: 14
        color: Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, 0.42)
    }
}
