// The settings page: general switches with the tray look picker, data and privacy, version and
// update. It scrolls and fades its bottom edge; leaving it clears the reset-link state.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic as Basic
import Vorela.AppUI.Controls
import Vorela.DesignKit
import Vorela.SettingsPages

Rectangle {
    id: root

    property var viewModel

    objectName: "settings.page"
    color: VRLColor.surface_w_100

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        Column {
            id: content
            x: 24
            y: 24
            width: scroller.width - 48
            spacing: 24

            Column {
                width: parent.width
                spacing: 8
                VRLText {
                    text: SettingsStrings.text("settings.section.general")
                    textStyle: VRLTextStyle.size3Semibold
                    color: VRLColor.textPrimary
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                SettingsCard {
                    width: parent.width
                    SettingsToggleRow {
                        objectName: "settings.general.launchAtStartup"
                        title: SettingsStrings.text("settings.general.launchAtStartup")
                        togglesOnRowTap: true
                        checked: root.viewModel.launchAtStartup
                        onToggled: value => root.viewModel.launchAtStartup = value
                    }
                    SettingsRowDivider {}
                    Column {
                        width: parent.width
                        spacing: 0
                        SettingsToggleRow {
                            objectName: "settings.general.displayInMenubar"
                            title: SettingsStrings.text("settings.general.displayInMenubar")
                            togglesOnRowTap: true
                            checked: root.viewModel.menuBarIntegrationEnabled
                            onToggled: value => root.viewModel.setMenuBarIntegrationEnabled(value)
                        }
                        MenuBarDisplayPicker {
                            viewModel: root.viewModel
                        }
                    }
                }
            }

            Column {
                width: parent.width
                spacing: 8
                VRLText {
                    text: SettingsStrings.text("settings.section.dataPrivacy")
                    textStyle: VRLTextStyle.size3Semibold
                    color: VRLColor.textPrimary
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                SettingsCard {
                    width: parent.width
                    SettingsToggleRow {
                        objectName: "settings.dataPrivacy.privacyMode.toggle"
                        icon: "icon.shield.exclamation.vector.16"
                        title: SettingsStrings.text("settings.dataPrivacy.privacyMode")
                        subtitle: SettingsStrings.text("settings.dataPrivacy.privacyModeDescription")
                        checked: root.viewModel.privacyModeEnabled
                        onToggled: value => root.viewModel.privacyModeEnabled = value
                    }
                    SettingsRowDivider {}
                    SettingsToggleRow {
                        objectName: "settings.dataPrivacy.helpUsImprove"
                        icon: "icon.heart.vector.16"
                        title: SettingsStrings.text("settings.dataPrivacy.helpUsImprove")
                        subtitle: SettingsStrings.text("settings.dataPrivacy.helpUsImproveDescription")
                        checked: root.viewModel.shareUsageStatistics
                        onToggled: value => root.viewModel.shareUsageStatistics = value
                    }
                }
            }

            SettingsCard {
                objectName: "settings.versionCard"
                width: parent.width
                Item {
                    width: parent.width
                    height: Math.max(versionColumn.implicitHeight, updateControl.height) + 24
                    Column {
                        id: versionColumn
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        VRLText {
                            text: SettingsStrings.text("settings.general.appVersion")
                            textStyle: VRLTextStyle.size2Medium
                            color: VRLColor.textPrimary
                        }
                        VRLText {
                            objectName: "settings.appVersion"
                            text: root.viewModel.appVersion
                            textStyle: VRLTextStyle.size1Medium
                            color: VRLColor.textSecondary
                        }
                        VRLText {
                            objectName: "settings.updateStatus"
                            visible: root.viewModel.updateStatusText.length > 0
                            text: root.viewModel.updateStatusText
                            textStyle: VRLTextStyle.size1Medium
                            // available, readyToRelaunch: accent; skipped: tertiary
                            color: root.viewModel.updateStatus === 0 || root.viewModel.updateStatus === 2
                                   ? VRLColor.commonElectricPrimary
                                   : root.viewModel.updateStatus === 1 ? VRLColor.textTertiary : VRLColor.textSecondary
                        }
                    }
                    Item {
                        id: updateControl
                        anchors.right: parent.right
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        width: root.viewModel.isUpdateBusy ? spinner.width : updateButton.implicitWidth
                        height: root.viewModel.isUpdateBusy ? spinner.height : updateButton.implicitHeight
                        Basic.BusyIndicator {
                            id: spinner
                            visible: root.viewModel.isUpdateBusy
                            running: visible
                            width: 16
                            height: 16
                        }
                        SettingsPillButton {
                            id: updateButton
                            objectName: "settings.updateButton"
                            visible: !root.viewModel.isUpdateBusy
                            text: root.viewModel.updateActionTitle
                            onClicked: root.viewModel.runUpdateAction()
                        }
                    }
                }
            }
            ScrollContentBottomReader {
                id: bottomReader
                fade: bottomFade
            }
        }
    }

    BottomScrollFade {
        id: bottomFade
        anchors.fill: scroller
        color: VRLColor.surface_w_100
        readers: [bottomReader]
    }

    Component.onDestruction: if (root.viewModel) root.viewModel.clearResetLinkState()
    onVisibleChanged: if (!visible && root.viewModel) root.viewModel.clearResetLinkState()
}
