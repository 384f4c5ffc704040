// One line of tooltip text on a faint dark rounded plate; it never wraps or elides, and the
// window takes its implicit size.
import QtQuick
import Vorela.DesignKit

Item {
    id: root

    property string text

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight
    Accessible.role: Accessible.StaticText
    Accessible.name: root.text

    // Without a compositing manager the window is cut to the plate, drawn opaque.
    property bool composited: true
    readonly property list<Item> formParts: [plate]

    Rectangle {
        id: plate
        anchors.fill: label
        radius: 8
        color: root.composited ? Qt.rgba(0, 0, 0, 0.15) : Qt.rgba(0.2, 0.2, 0.2, 1)
    }

    Text {
        id: label
        objectName: "tooltipText"
        text: root.text
        textFormat: Text.PlainText
        wrapMode: Text.NoWrap
        font: VRLTextStyle.size2Medium.font
        color: "white"
        leftPadding: 6
        rightPadding: 6
        topPadding: 3
        bottomPadding: 3
    }
}
