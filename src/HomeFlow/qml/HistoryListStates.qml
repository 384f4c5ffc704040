// The list's two states without rows: empty (or no search results) and failed to load.
import QtQuick
import Vorela.DesignKit

Item {
    id: root

    property QtObject viewModel
    property QtObject pageModel
    readonly property bool loadFailed: viewModel ? viewModel.loadFailed : false
    readonly property bool filtering: viewModel ? viewModel.isFilteringHistory : false

    function t(key, fallback) { return pageModel ? pageModel.text(key, fallback) : fallback; }

    implicitHeight: loadFailed ? 136 : empty.implicitHeight + 8

    Column {
        id: empty
        objectName: "historyEmptyState"
        Accessible.ignored: !visible
        visible: !root.loadFailed
        width: parent.width
        spacing: 8
        VRLText {
            visible: !root.filtering
            text: root.t("home.day.today")
            textStyle: VRLTextStyle.size1Medium
            color: VRLColor.textSecondary
        }
        Rectangle {
            width: parent.width
            height: 96
            radius: 16
            color: Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, 0.03)
            VRLText {
                anchors.centerIn: parent
                width: parent.width - 32
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: root.filtering ? root.t("home.search.noResults", "No matching history") : root.t("home.session.empty")
                textStyle: VRLTextStyle.size2Medium
                color: VRLColor.textTertiary
            }
        }
    }
    Column {
        objectName: "historyLoadFailedState"
        Accessible.ignored: !visible
        visible: root.loadFailed
        anchors.centerIn: parent
        spacing: 12
        HomeText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.t("home.history.loadFailed.title", "Couldn't load your history")
            color: VRLColor.textSecondary
        }
        Rectangle {
            objectName: "retryLoadButton"
            anchors.horizontalCenter: parent.horizontalCenter
            width: retryText.implicitWidth + 32
            height: retryText.implicitHeight + 12
            radius: 8
            color: Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, 0.06)
            Accessible.role: Accessible.Button
            Accessible.name: retryText.text
            Accessible.onPressAction: root.viewModel.retryLoad()
            HomeText {
                id: retryText
                anchors.centerIn: parent
                text: root.t("home.history.loadFailed.retry", "Retry")
                color: VRLColor.commonElectricTiny
            }
            TapHandler { onTapped: root.viewModel.retryLoad() }
        }
    }
}
