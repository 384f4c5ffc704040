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

    Rectangle {
        anchors.fill: label
        radius: 8
        color: Qt.rgba(0, 0, 0, 0.15)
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
