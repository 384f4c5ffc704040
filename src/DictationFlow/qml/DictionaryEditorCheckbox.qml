// The editor's replacement box: a 16-point rounded square, the accent with a white tick when on.
// Only the box toggles; its caption is a separate text beside it.
import QtQuick
import QtQuick.Controls
import Vorela.DesignKit

AbstractButton {
    id: root

    checkable: true
    implicitWidth: 16
    implicitHeight: 16
    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: checked

    background: Rectangle {
        radius: 5.5
        color: root.checked ? VRLColor.commonElectricPrimary : VRLColor.surface_10_80
    }
    contentItem: VRLSymbol {
        name: "checkmark"
        visible: root.checked
        color: "white"
        font.pixelSize: 9
        font.bold: true
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
