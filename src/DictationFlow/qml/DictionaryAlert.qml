// One alert of the dictionary page, inside the window: a title, an optional message, a cancel
// button and an optional second button. It is open exactly while `shown`; closing it any way
// (either button, Escape) calls `dismissed`, where the owner clears what showed it.
import QtQuick
import QtQuick.Controls
import Vorela.DesignKit
import Vorela.DictationFlow
import Vorela.AppUI.Controls

Dialog {
    id: root

    property bool shown: false
    property string titleText
    property string messageText
    property string cancelLabel
    // Empty: the cancel button alone.
    property string actionLabel
    property bool destructive: false
    signal action()
    signal dismissed()

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    width: 320
    closePolicy: Popup.CloseOnEscape
    // Names the dialog for a screen reader (an Accessible.name set here would not follow later
    // changes); the header is our own, so the title is not drawn twice.
    title: root.titleText

    onShownChanged: shown ? open() : close()
    Component.onCompleted: if (shown) open()
    onClosed: dismissed()

    background: Rectangle {
        radius: 12
        color: VRLColor.surface_w_100
        border.width: 1
        border.color: VRLColor.borderPrimary
    }
    header: DialogTitle {
        objectName: root.objectName + ".title"
        text: root.titleText
    }
    contentItem: VRLText {
        objectName: root.objectName + ".message"
        visible: root.messageText.length > 0
        text: root.messageText
        textStyle: VRLTextStyle.size2Regular
        wrapMode: Text.Wrap
    }
    footer: Row {
        layoutDirection: Qt.RightToLeft
        spacing: 8
        padding: 16
        SettingsRowActionButton {
            objectName: root.objectName + ".action"
            visible: root.actionLabel.length > 0
            destructive: root.destructive
            text: root.actionLabel
            onClicked: {
                root.action()
                root.close()
            }
        }
        SettingsRowActionButton {
            objectName: root.objectName + ".cancel"
            text: root.cancelLabel
            onClicked: root.close()
        }
    }
}
