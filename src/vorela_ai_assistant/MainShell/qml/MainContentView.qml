// The main window's content: the sidebar, the header with its breadcrumb and the page of the
// current route, with the dialogs, the toast and the modal over all of it. The shell places the
// page, the header accessory and the overlays in the slots named below.
import QtQuick
import Vorela.AppUI
import Vorela.DesignKit

Item {
    id: root

    required property var viewModel
    // While true (the update-required modal is due) nothing under the overlays takes input.
    property bool contentDisabled: false

    implicitWidth: 1024
    implicitHeight: 700

    VRLWindowBackdrop {
        anchors.fill: parent
    }

    Item {
        id: content
        objectName: "content"
        anchors.fill: parent
        enabled: !root.contentDisabled

        MainSidebarView {
            id: sidebar
            objectName: "sidebar"
            x: 0
            y: 48
            width: 200
            height: parent.height - 48
            selectedItem: root.viewModel.currentItem
            items: root.viewModel.sidebarItems
            onSelectItem: item => root.viewModel.selectItem(item)
            onHelp: root.viewModel.showHelpFromSidebar()
            onSettings: root.viewModel.openSettings()
        }

        Item {
            id: column
            objectName: "pageColumn"
            x: 200
            width: parent.width - 200 - 8
            height: parent.height - 8

            // The signed-in user's keyring cannot be read: said over every page, with the desktop's
            // unlock prompt one press away.
            Rectangle {
                id: keyringNotice
                objectName: "keyringNotice"
                readonly property bool shown: root.viewModel.keyringNotice.length > 0
                visible: shown
                y: 48
                width: parent.width
                height: shown ? Math.max(44, noticeText.implicitHeight + 20) : 0
                radius: 16
                color: Qt.rgba(1, 0.58, 0, 0.14)
                Accessible.role: Accessible.AlertMessage
                Accessible.name: root.viewModel.keyringNotice
                Accessible.ignored: !shown

                VRLSymbol {
                    id: noticeIcon
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    name: "lock.fill"
                    font.pixelSize: 14
                    color: VRLColor.textSecondary
                    Accessible.ignored: true
                }
                VRLText {
                    id: noticeText
                    objectName: "keyringNoticeText"
                    anchors.left: noticeIcon.right
                    anchors.leftMargin: 10
                    anchors.right: unlockButton.visible ? unlockButton.left : parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.viewModel.keyringNotice
                    wrapMode: Text.Wrap
                    textStyle: VRLTextStyle.size1Medium
                    color: VRLColor.textPrimary
                    Accessible.ignored: !keyringNotice.shown
                }
                PointerPlainButton {
                    id: unlockButton
                    objectName: "unlockKeyringButton"
                    visible: keyringNotice.shown && root.viewModel.canUnlockKeyring
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Unlock Keyring"
                    Accessible.ignored: !visible
                    onClicked: root.viewModel.unlockKeyring()
                }
            }

            Rectangle {
                id: pageFrame
                objectName: "pageFrame"
                readonly property real noticeSpace: keyringNotice.shown ? keyringNotice.height + 8 : 0
                y: 48 + noticeSpace
                width: parent.width
                height: parent.height - 48 - noticeSpace
                radius: 24
                color: VRLColor.surface_w_100
                clip: true

                Item {
                    id: pageSlot
                    objectName: "pageSlot"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(816, parent.width)
                    height: parent.height
                }
            }

            Item {
                id: header
                objectName: "header"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(816, parent.width)
                height: 48

                HeaderBreadcrumbView {
                    id: breadcrumb
                    objectName: "breadcrumb"
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    parentTitle: root.viewModel.trailParentTitle
                    currentTitle: root.viewModel.currentTitle
                    onTapParent: root.viewModel.navigateToTrailParent()
                }
                // The page's accessory, at its own size, against the trailing edge.
                Row {
                    id: accessorySlot
                    objectName: "headerAccessorySlot"
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }

    Item {
        id: overlaySlot
        objectName: "overlaySlot"
        anchors.fill: parent
    }

    Component.onCompleted: root.viewModel.contentShown()
}
