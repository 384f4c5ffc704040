// The card both try-outs share, over a dimmed page: a header with title, subtitle and key caps,
// the caller's content, and a close button. Escape and a click beside the card close it.
import QtQuick
import Vorela.AppUI.Controls
import Vorela.DesignKit

Item {
    id: root

    property QtObject pageModel
    property string title
    property string subtitle
    property var keys: []
    default property alias content: contentArea.data
    signal close()

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.1)
        TapHandler { onTapped: root.close() }
    }
    Shortcut {
        sequence: "Escape"
        enabled: root.visible
        onActivated: root.close()
    }
    Rectangle {
        objectName: "tryOutCard"
        anchors.centerIn: parent
        width: 380
        height: column.implicitHeight + 32
        radius: 16
        color: VRLColor.surface_w_100
        border.width: 1
        border.color: Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, 0.08)
        Accessible.role: Accessible.Dialog
        Accessible.name: root.title
        TapHandler {}
        Column {
            id: column
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 16
            Item {
                width: parent.width
                height: Math.max(header.implicitHeight, caps.implicitHeight)
                Column {
                    id: header
                    width: parent.width - (caps.visible ? caps.width + 8 : 0)
                    spacing: 2
                    VRLText {
                        objectName: "tryOutTitle"
                        width: parent.width
                        wrapMode: Text.WordWrap
                        text: root.title
                        textStyle: VRLTextStyle.size3Semibold
                    }
                    VRLText {
                        objectName: "tryOutSubtitle"
                        width: parent.width
                        wrapMode: Text.WordWrap
                        text: root.subtitle
                        textStyle: VRLTextStyle.size1Medium
                        color: VRLColor.textSecondary
                    }
                }
                KeyboardShortcutDisplay {
                    id: caps
                    visible: root.keys.length > 0
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    keys: root.keys
                    keySize: 24
                    highlighted: false
                    pressed: false
                    showSeparator: false
                    style: "keycap"
                }
            }
            Rectangle {
                width: parent.width
                height: 140
                radius: 12
                color: VRLColor.surface_0_80
                Item {
                    id: contentArea
                    anchors.fill: parent
                    anchors.margins: 12
                }
            }
            Rectangle {
                objectName: "tryOutClose"
                width: parent.width
                height: 36
                radius: 10
                color: Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, closeHover.hovered ? 0.1 : 0.06)
                Accessible.role: Accessible.Button
                Accessible.name: closeText.text
                Accessible.onPressAction: root.close()
                VRLText {
                    id: closeText
                    anchors.centerIn: parent
                    text: root.pageModel ? root.pageModel.text("home.tryOut.close", "Close") : "Close"
                    textStyle: VRLTextStyle.size2Medium
                }
                HoverHandler { id: closeHover }
                TapHandler { onTapped: root.close() }
            }
        }
    }
}
