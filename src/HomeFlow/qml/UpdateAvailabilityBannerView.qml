// The update banner above the page: what the update machinery offers, its action and a dismiss
// button (the dismissal is a button: there are no named accessibility actions here).
import QtQuick
import Vorela.DesignKit

Rectangle {
    id: root

    property QtObject pageModel
    readonly property string kind: pageModel ? pageModel.bannerKind : ""
    readonly property real progress: pageModel ? pageModel.bannerProgress : -1

    function t(key, fallback) { return pageModel ? pageModel.text(key, fallback) : fallback; }

    objectName: "home.update.banner"
    visible: kind.length > 0
    implicitHeight: visible ? column.implicitHeight + 24 : 0
    radius: 16
    color: VRLColor.surface_0_80
    Accessible.role: Accessible.Grouping
    Accessible.name: title.text

    Column {
        id: column
        x: 16
        y: 12
        width: parent.width - 32 - dismiss.width - 8
        spacing: 6
        VRLText {
            id: title
            objectName: "bannerTitle"
            width: parent.width
            // Without a kind there is no banner, and its key would be the name.
            text: root.kind.length === 0 ? "" : root.t("home.update.banner." + root.kind, ({ available: "A new version is available",
                       downloading: "Downloading the update…", readyToRelaunch: "The update is ready",
                       failed: "The update failed", moveToApplications: "Move Vorela to your applications" })[root.kind] || "")
            textStyle: VRLTextStyle.size2Semibold
        }
        VRLText {
            visible: text.length > 0
            width: parent.width
            wrapMode: Text.WordWrap
            text: root.kind === "available"
                  ? (root.pageModel ? root.pageModel.format("home.update.banner.available.subtitle %@", "Version %@", root.pageModel.bannerVersion) : "")
                  : root.kind === "downloading" || root.kind === "" ? "" : root.t("home.update.banner." + root.kind + ".subtitle", "")
            textStyle: VRLTextStyle.size1Regular
            color: VRLColor.textSecondary
        }
        Rectangle {
            objectName: "bannerProgress"
            visible: root.kind === "downloading"
            width: parent.width
            height: 4
            radius: 2
            color: Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, 0.08)
            Rectangle {
                height: parent.height
                radius: 2
                width: root.progress >= 0 ? parent.width * Math.max(0, Math.min(1, root.progress)) : parent.width * 0.3
                color: VRLColor.commonElectricTiny
            }
        }
        Rectangle {
            objectName: "bannerAction"
            visible: root.kind !== "downloading"
            width: actionText.implicitWidth + 24
            height: 28
            radius: 14
            color: VRLColor.commonElectricPrimary
            Accessible.role: Accessible.Button
            Accessible.name: actionText.text
            Accessible.onPressAction: root.pageModel.bannerPrimaryAction()
            VRLText {
                id: actionText
                anchors.centerIn: parent
                text: root.t("home.update.banner." + root.kind + ".action", root.kind === "readyToRelaunch" ? "Relaunch"
                             : root.kind === "failed" ? "Try again" : root.kind === "moveToApplications" ? "Move" : "Update")
                textStyle: VRLTextStyle.size1Medium
                color: "white"
            }
            TapHandler { onTapped: root.pageModel.bannerPrimaryAction() }
        }
    }
    HomeIconButton {
        id: dismiss
        objectName: "home.update.banner.dismiss"
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.top: parent.top
        anchors.topMargin: 12
        symbol: "xmark"
        accessibleName: root.t("home.update.banner.dismiss", "Dismiss")
        onClicked: root.pageModel.bannerDismiss()
    }
}
