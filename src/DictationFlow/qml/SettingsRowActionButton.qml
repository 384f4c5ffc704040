// The small tinted button at the end of a settings row: standard (surface plate) or destructive
// (red plate, white label); drawn at 0.4 while disabled. Its tooltip-free label is plain text.
import QtQuick
import QtQuick.Controls
import Vorela.DesignKit
import Vorela.DictationFlow

AbstractButton {
    id: root

    property bool destructive: false
    property string symbol: ""

    implicitHeight: 28
    implicitWidth: label.implicitWidth + 16
    hoverEnabled: true
    opacity: enabled ? 1 : 0.4
    Accessible.role: Accessible.Button
    Accessible.name: text

    background: Item {
        Rectangle {
            anchors.fill: parent
            radius: 8
            color: root.destructive ? VRLColor.commonRed : (root.hovered ? VRLColor.surface_w_60 : VRLColor.surface_w_80)
            opacity: root.destructive && root.hovered ? 0.85 : 1
            Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.InOutQuad } }
            Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.InOutQuad } }
        }
    }
    contentItem: Row {
        id: label
        spacing: 6
        leftPadding: 8
        rightPadding: 8
        VRLSymbol {
            visible: root.symbol.length > 0
            anchors.verticalCenter: parent.verticalCenter
            name: root.symbol
            font.pixelSize: 14
            color: root.destructive ? "white" : VRLColor.textPrimary
        }
        VRLText {
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            font.pixelSize: 14
            font.weight: Font.Medium
            color: root.destructive ? "white" : VRLColor.textPrimary
        }
    }
}
