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

            Rectangle {
                id: pageFrame
                objectName: "pageFrame"
                y: 48
                width: parent.width
                height: parent.height - 48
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
