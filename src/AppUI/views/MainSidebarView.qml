// The main window's left column: logo, one row per page, then settings, help and the account.
// Holds no selection: clicks are reported, the caller moves `selectedItem`.
import QtQuick
import Vorela.AppUI
import Vorela.DesignKit

Item {
    id: root

    // Raw values of MainNavigationItem.
    property string selectedItem: "home"
    property var items: ["home", "dictation", "textToSpeech", "grammarPolish", "shortcuts", "dictionary"]
    // The signed-in user's display name (null: none) and picture address.
    property var accountName: null
    property var accountPhotoURL: null
    signal selectItem(string item)
    signal help()
    signal settings()

    implicitWidth: 200
    implicitHeight: 480

    Column {
        id: top
        width: parent.width
        Item {
            objectName: "logo"
            width: parent.width
            height: 6 + 20 + 24
            Text {
                x: 18; y: 6
                height: 20
                verticalAlignment: Text.AlignVCenter
                text: "Vorela"
                font.pixelSize: 18
                font.weight: Font.Bold
                color: VRLColor.textPrimary
                Accessible.role: Accessible.Graphic
                Accessible.name: "Vorela"
            }
        }
        Column {
            objectName: "navigation"
            x: 8
            width: parent.width - 20
            spacing: 2
            Repeater {
                model: root.items
                SidebarRow {
                    required property string modelData
                    objectName: "row." + modelData
                    width: parent.width
                    title: AppUIViews.navigationTitle(modelData)
                    isSelected: root.selectedItem === modelData
                    accessibilityHint: AppUIViews.format("main.nav.navigatesTo %@", [title])
                    symbol: AppUIViews.navigationSymbol(modelData)
                    onClicked: root.selectItem(modelData)
                }
            }
        }
    }

    Column {
        objectName: "footer"
        x: 8
        width: parent.width - 20
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
        spacing: 2
        SidebarRow {
            objectName: "row.settings"
            width: parent.width
            title: AppUIViews.text("common.settings")
            isSelected: root.selectedItem === "settings"
            symbol: "gearshape"
            onClicked: root.settings()
        }
        SidebarRow {
            objectName: "row.help"
            width: parent.width
            title: AppUIViews.text("common.help")
            symbol: "questionmark.circle"
            onClicked: root.help()
        }
        SidebarRow {
            objectName: "row.account"
            width: parent.width
            title: root.accountName !== null && root.accountName !== undefined ? root.accountName : AppUIViews.text("main.sidebar.account")
            accessibilityLabel: AppUIViews.text("main.sidebar.account")
            accessibilityHint: AppUIViews.text("main.sidebar.openQuickSettings")
            isSelected: root.selectedItem === "account"
            onClicked: root.selectItem("account")
            iconComponent: Item {
                readonly property url source: AppUIViews.remoteImageSource(root.accountPhotoURL)
                VRLSymbol { anchors.centerIn: parent; visible: !(photo.item && photo.item.ready); name: "person.circle.fill"; font.pixelSize: 14; color: VRLColor.textSecondary }
                Loader {
                    id: photo
                    anchors.fill: parent
                    active: parent.source.toString() !== ""
                    sourceComponent: RemotePicture { source: photo.parent.source }
                }
            }
        }
    }
}
