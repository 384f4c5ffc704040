// The account page: name, e-mail and photo, the password reset, log out after an in-window
// confirmation, and the web page on which the account is closed.
import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Vorela.AppUI
import Vorela.AppUI.Controls
import Vorela.DesignKit
import Vorela.SettingsPages

Rectangle {
    id: root

    property var viewModel
    // The application's side: opening the account settings page on the web.
    property var actions
    property bool isConfirmingLogOut: false

    objectName: "account.page"
    color: VRLColor.surface_w_100

    onIsConfirmingLogOutChanged: if (isConfirmingLogOut) logOutRow.hoverSuppressed = true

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
                    text: SettingsStrings.text("settings.account.information")
                    textStyle: VRLTextStyle.size3Semibold
                    color: VRLColor.textPrimary
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                SettingsCard {
                    width: parent.width
                    SettingsValueRow {
                        objectName: "account.name"
                        title: SettingsStrings.text("settings.account.name")
                        value: root.viewModel.hasDisplayName ? root.viewModel.displayName
                                                             : SettingsStrings.text("settings.account.defaultUserName")
                    }
                    SettingsRowDivider {}
                    SettingsValueRow {
                        objectName: "account.email"
                        title: SettingsStrings.text("settings.account.email")
                        value: root.viewModel.email
                    }
                    SettingsRowDivider {}
                    Item {
                        width: parent.width
                        height: 32 + 24
                        VRLText {
                            x: 12
                            anchors.verticalCenter: parent.verticalCenter
                            text: SettingsStrings.text("settings.account.profilePhoto")
                            textStyle: VRLTextStyle.size2Medium
                            color: VRLColor.textPrimary
                        }
                        Item {
                            objectName: "account.photo"
                            anchors.right: parent.right
                            anchors.rightMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            width: 32
                            height: 32
                            Image {
                                anchors.fill: parent
                                visible: !photo.ready
                                source: "qrc:/qt-project.org/imports/Vorela/SettingsPages/assets/person.circle.fill.svg"
                                sourceSize: Qt.size(64, 64)
                                opacity: 0.6
                                Accessible.ignored: true
                            }
                            RemotePicture {
                                id: photo
                                anchors.fill: parent
                                source: AppUIViews.remoteImageSource(root.viewModel.photoURL)
                            }
                        }
                    }
                    SettingsRowDivider {}
                    Item {
                        width: parent.width
                        height: Math.max(resetButton.implicitHeight, sentText.implicitHeight) + 24
                        VRLText {
                            x: 12
                            anchors.verticalCenter: parent.verticalCenter
                            text: SettingsStrings.text("settings.account.forgotPassword")
                            textStyle: VRLTextStyle.size2Medium
                            color: VRLColor.textPrimary
                        }
                        VRLText {
                            id: sentText
                            objectName: "account.resetLinkSent"
                            visible: root.viewModel.resetLinkSent
                            anchors.right: parent.right
                            anchors.rightMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            text: SettingsStrings.text("settings.account.resetLinkSent")
                            textStyle: VRLTextStyle.size1Medium
                            color: VRLColor.textSecondary
                        }
                        SettingsPillButton {
                            id: resetButton
                            objectName: "account.sendResetLink"
                            visible: !root.viewModel.resetLinkSent
                            anchors.right: parent.right
                            anchors.rightMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            text: SettingsStrings.text("settings.account.sendResetLink")
                            onClicked: root.viewModel.requestPasswordResetLink()
                        }
                    }
                }
            }

            T.AbstractButton {
                id: logOutRow
                objectName: "account.logOut"
                property bool hoverSuppressed: false
                width: parent.width
                implicitHeight: 44
                hoverEnabled: true
                text: SettingsStrings.text("settings.account.logOut")
                Accessible.role: Accessible.Button
                Accessible.name: text
                onHoveredChanged: if (!hovered) hoverSuppressed = false
                onClicked: root.isConfirmingLogOut = true
                background: SettingsCard {
                    Rectangle {
                        width: parent.width
                        height: 44
                        radius: 16
                        color: logOutRow.hovered && !logOutRow.hoverSuppressed ? SettingsFills.hoverFill(VRLAppearance.dark) : "transparent"
                        Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.InOutQuad } }
                    }
                }
                contentItem: VRLText {
                    leftPadding: 12
                    verticalAlignment: Text.AlignVCenter
                    text: logOutRow.text
                    textStyle: VRLTextStyle.size2Medium
                    color: VRLColor.textPrimary
                }
            }

            Row {
                spacing: 0
                VRLText {
                    text: SettingsStrings.text("settings.account.closeAccount.prefix")
                    textStyle: VRLTextStyle.size2Regular
                    color: VRLColor.textSecondary
                }
                T.AbstractButton {
                    id: closeLink
                    objectName: "account.closeAccount"
                    hoverEnabled: true
                    implicitWidth: linkText.implicitWidth
                    implicitHeight: linkText.implicitHeight
                    text: SettingsStrings.text("settings.account.closeAccount.link")
                    Accessible.role: Accessible.Link
                    Accessible.name: text
                    contentItem: VRLText {
                        id: linkText
                        text: closeLink.text
                        textStyle: VRLTextStyle.size2Regular
                        font.underline: true
                        color: closeLink.hovered ? VRLColor.textPrimary : VRLColor.textSecondary
                        Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.InOutQuad } }
                    }
                    onClicked: {
                        root.viewModel.requestAccountDeletion()
                        if (root.actions)
                            root.actions.openAccountSettings()
                    }
                    HoverHandler { cursorShape: Qt.PointingHandCursor }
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

    Dialog {
        id: confirmation
        objectName: "account.logOutConfirmation"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 360
        modal: true
        visible: root.isConfirmingLogOut
        title: SettingsStrings.text("settings.account.logOut.confirmTitle")
        onClosed: root.isConfirmingLogOut = false
        header: DialogTitle {
            objectName: "account.logOutConfirmation.title"
            text: confirmation.title
        }
        contentItem: VRLText {
            text: SettingsStrings.text("settings.account.logOut.confirmMessage")
            textStyle: VRLTextStyle.size2Regular
            color: VRLColor.textSecondary
            wrapMode: Text.WordWrap
        }
        footer: DialogButtonBox {
            Button {
                objectName: "account.logOut.confirm"
                text: SettingsStrings.text("settings.account.logOut")
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: {
                    root.isConfirmingLogOut = false
                    root.viewModel.logOut()
                }
            }
            Button {
                objectName: "account.logOut.cancel"
                text: SettingsStrings.text("settings.account.logOut.cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
                onClicked: root.isConfirmingLogOut = false
            }
        }
    }

    function leave() {
        if (root.viewModel)
            root.viewModel.clearResetLinkState()
    }
    Component.onDestruction: leave()
    onVisibleChanged: if (!visible) leave()
}
