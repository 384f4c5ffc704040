// A warning about the microphone: an orange triangle tile, the title and a message that wraps.
import QtQuick
import Vorela.DesignKit
import Vorela.DictationFlow

Item {
    id: root

    property string title
    property string message

    implicitHeight: row.implicitHeight + 24
    Accessible.role: Accessible.AlertMessage
    Accessible.name: title
    Accessible.description: message

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: VRLColor.commonOrangeBackground
        opacity: 0.55
    }
    Rectangle {
        anchors.fill: parent
        radius: 12
        color: "transparent"
        border.width: 1
        border.color: VRLColor.commonOrange
        opacity: 0.18
    }

    Row {
        id: row
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 12

        Rectangle {
            width: 28
            height: 28
            radius: 8
            color: VRLColor.commonOrangeBackground
            VRLSymbol {
                anchors.centerIn: parent
                name: "exclamationmark.triangle.fill"
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: VRLColor.commonOrange
            }
        }

        Column {
            width: row.width - 40
            spacing: 4
            VRLText {
                width: parent.width
                text: root.title
                textStyle: VRLTextStyle.size2Medium
                wrapMode: Text.Wrap
            }
            VRLText {
                width: parent.width
                text: root.message
                textStyle: VRLTextStyle.size1Regular
                color: VRLColor.textSecondary
                wrapMode: Text.Wrap
            }
        }
    }
}
