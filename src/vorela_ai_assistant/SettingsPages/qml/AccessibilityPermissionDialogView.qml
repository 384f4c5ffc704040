// Why the application needs accessibility access, the grant button and, when offered, the link
// to quit and reopen. Its title takes the focus each time it is shown.
import QtQuick
import QtQuick.Templates as T
import Vorela.AppUI
import Vorela.DesignKit
import Vorela.SettingsPages

Rectangle {
    id: root

    property bool shouldOfferRelaunch: false
    signal grant()
    signal relaunch()

    objectName: "accessibilityPermissionDialog"
    width: 400
    implicitHeight: column.implicitHeight + 44
    radius: 16
    color: VRLColor.surface_w_100
    Accessible.role: Accessible.Dialog
    Accessible.name: title.text

    Column {
        id: column
        x: 22
        y: 22
        width: parent.width - 44
        spacing: 0

        Row {
            spacing: 10
            SettingsIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "icon.exclamation.circle.vector.16"
                color: VRLColor.textPrimary
            }
            VRLText {
                id: title
                objectName: "accessibilityPermissionDialog.title"
                anchors.verticalCenter: parent.verticalCenter
                text: SettingsStrings.textOr("permissions.accessibility.modal.title", "Allow accessibility access")
                textStyle: VRLTextStyle.size3Semibold
                color: VRLColor.textPrimary
                activeFocusOnTab: true
                Accessible.role: Accessible.Heading
                Accessible.name: text
                Accessible.focusable: true
            }
        }
        VRLText {
            width: parent.width
            topPadding: 10
            text: SettingsStrings.textOr("permissions.accessibility.modal.body",
                                         "Vorela uses this to read selected text aloud, respond to your shortcuts, and type your dictations. Your onscreen text is never stored.")
            textStyle: VRLTextStyle.size2Regular
            color: VRLColor.textSecondary
            wrapMode: Text.WordWrap
        }
        Item { width: 1; height: 20 }
        PointerPlainButton {
            id: grantButton
            objectName: "accessibilityPermissionDialog.grant"
            width: parent.width
            text: SettingsStrings.textOr("permissions.accessibility.modal.grant", "Allow Access")
            Accessible.name: text
            onClicked: root.grant()
            contentItem: Rectangle {
                implicitHeight: grantLabel.implicitHeight + 24
                radius: 10
                color: VRLColor.commonElectricPrimary
                VRLText {
                    id: grantLabel
                    anchors.centerIn: parent
                    text: grantButton.text
                    textStyle: VRLTextStyle.size2Semibold
                    color: VRLColor.commonAlwaysWhite
                }
            }
        }
        Item { width: 1; height: 14; visible: root.shouldOfferRelaunch }
        Row {
            visible: root.shouldOfferRelaunch
            spacing: 4
            VRLText {
                text: SettingsStrings.textOr("permissions.accessibility.modal.relaunchHint", "Already allowed access?")
                textStyle: VRLTextStyle.size2Regular
                color: VRLColor.textSecondary
            }
            PointerPlainButton {
                id: relaunchLink
                objectName: "accessibilityPermissionDialog.relaunch"
                text: SettingsStrings.textOr("permissions.accessibility.modal.relaunch", "Quit & Reopen")
                Accessible.role: Accessible.Link
                Accessible.name: text
                onClicked: root.relaunch()
                contentItem: VRLText {
                    text: relaunchLink.text
                    textStyle: VRLTextStyle.size2Regular
                    font.underline: true
                    color: VRLColor.textPrimary
                }
            }
        }
    }

    onVisibleChanged: if (visible) title.forceActiveFocus()
    Component.onCompleted: if (visible) title.forceActiveFocus()
}
