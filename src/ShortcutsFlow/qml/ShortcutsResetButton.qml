// Restores every shortcut to its default, without confirmation; each click is its own reset.
import QtQuick
import QtQuick.Controls
import Vorela.DesignKit

AbstractButton {
    id: root

    property QtObject viewModel

    objectName: "shortcuts.reset.btn"
    hoverEnabled: true
    implicitHeight: label.implicitHeight + 24
    Accessible.role: Accessible.Button
    Accessible.name: label.text
    onClicked: viewModel.resetAll()

    background: Rectangle {
        radius: 16
        color: Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, root.hovered ? 0.06 : 0.03)
    }
    contentItem: Item {
        implicitHeight: Math.max(20, label.implicitHeight)
        ShortcutsIcon {
            id: icon
            x: 12
            width: 20
            height: 20
            anchors.verticalCenter: parent.verticalCenter
            name: "vrl.retry"
            color: VRLColor.textPrimary
        }
        VRLText {
            id: label
            anchors.left: icon.right
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            text: root.viewModel ? root.viewModel.text("shortcuts.reset.button") : ""
            textStyle: VRLTextStyle.size2Medium
            color: VRLColor.textPrimary
            textFormat: Text.PlainText
        }
    }
}
