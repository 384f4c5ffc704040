import QtQuick
import Vorela.AppUI.Controls
import Vorela.DesignKit

Rectangle {
    implicitWidth: parent ? parent.width : 0
    implicitHeight: 1
    color: VRLColor.borderPrimary
    Accessible.role: Accessible.Separator
    Accessible.name: "Divider"
}
