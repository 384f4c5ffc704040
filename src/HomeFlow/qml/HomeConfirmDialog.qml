// The page's alerts: a title, a message and one or two buttons over a dimmed page.
import QtQuick
import Vorela.DesignKit

Item {
    id: root

    property string title
    property string message
    property string confirmText
    property string cancelText
    property bool destructive: false
    property bool dismissOnBackdrop: false
    signal confirmed()
    signal cancelled()

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.1)
        TapHandler { onTapped: if (root.dismissOnBackdrop) root.cancelled() }
    }
    Shortcut {
        sequence: "Escape"
        enabled: root.visible
        onActivated: root.cancelled()
    }
    Rectangle {
        anchors.centerIn: parent
        width: root.dismissOnBackdrop ? 260 : 280
        height: column.implicitHeight + 32
        radius: 16
        color: VRLColor.surface_w_100
        border.width: 0.5
        border.color: VRLColor.borderPrimary
        Accessible.role: Accessible.AlertMessage
        Accessible.name: root.title
        Accessible.description: root.message
        TapHandler {}
        Column {
            id: column
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 12
            VRLText {
                objectName: "alertTitle"
                width: parent.width
                wrapMode: Text.WordWrap
                text: root.title
                textStyle: VRLTextStyle.size3Semibold
            }
            VRLText {
                objectName: "alertMessage"
                width: parent.width
                wrapMode: Text.WordWrap
                text: root.message
                textStyle: VRLTextStyle.size2Regular
                color: VRLColor.textSecondary
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                AlertButton {
                    objectName: "alertCancel"
                    label: root.cancelText
                    onActivated: root.cancelled()
                }
                AlertButton {
                    objectName: "alertConfirm"
                    visible: root.confirmText.length > 0
                    label: root.confirmText
                    strong: true
                    onActivated: root.confirmed()
                }
            }
        }
    }

    component AlertButton: Rectangle {
        id: button
        property string label
        property bool strong: false
        signal activated()
        width: text.implicitWidth + 32
        height: 32
        radius: 16
        color: strong ? (root.destructive ? VRLColor.commonRed : VRLColor.commonElectricPrimary)
                      : Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, 0.06)
        Accessible.role: Accessible.Button
        Accessible.name: label
        Accessible.onPressAction: button.activated()
        VRLText {
            id: text
            anchors.centerIn: parent
            text: button.label
            textStyle: VRLTextStyle.size2Medium
            color: button.strong ? "white" : VRLColor.textPrimary
        }
        TapHandler { onTapped: button.activated() }
    }
}
