// The sign-in screen: the logo, then either the three ways in (Google, Apple, e-mail) or the
// e-mail form, the sign-in error under them, and the welcome animation behind everything.
// Signing in is the model's; the view switches sections and hands presses on.
import QtQuick
import Vorela.DesignKit
import Vorela.OnboardingFlow

Item {
    id: root

    property QtObject viewModel
    property QtObject nodeView
    property bool isPasswordVisible: false
    property bool isEnteringEmail: false
    readonly property string running: viewModel ? viewModel.runningMethod : ""

    objectName: "onboarding.authentication"

    function openEmail() {
        root.viewModel.clearError();
        root.isEnteringEmail = true;
    }
    function goBack() {
        root.viewModel.clearError();
        root.isEnteringEmail = false;
    }

    Component.onCompleted: if (viewModel) viewModel.clearError()

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: VRLColor.backgroundPrimary }
            GradientStop { position: 1; color: VRLColor.backgroundSecondary }
        }
    }

    // Behind the controls, and no target of the pointer: presses reach what is in front.
    WelcomeValueAnimationView {
        objectName: "welcomeAnimation"
        reduceMotion: VRLAppearance.reduceMotion
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 36
        height: 170
        enabled: false
    }

    Column {
        id: content
        width: parent.width
        spacing: 0

        Item {
            width: parent.width
            height: 74 + 24
            OnboardingIcon {
                objectName: "logo"
                anchors.horizontalCenter: parent.horizontalCenter
                y: 74
                width: 24
                height: 24
                name: "vorela_logo"
                original: true
            }
        }

        Item {
            objectName: "sectionArea"
            width: parent.width
            height: root.isEnteringEmail ? emailSection.height : socialSection.height

            Column {
                id: socialSection
                objectName: "socialSection"
                width: parent.width
                opacity: root.isEnteringEmail ? 0 : 1
                visible: opacity > 0
                enabled: !root.isEnteringEmail
                Behavior on opacity {
                    enabled: !VRLAppearance.reduceMotion
                    NumberAnimation { duration: 220; easing.type: Easing.InOutQuad }
                }

                Item { width: 1; height: 56 }
                Text {
                    objectName: "title"
                    anchors.horizontalCenter: parent.horizontalCenter
                    horizontalAlignment: Text.AlignHCenter
                    text: OnboardingStrings.text("onboarding.auth.title")
                    textFormat: Text.PlainText
                    font.pixelSize: 32
                    font.weight: Font.Medium
                    font.letterSpacing: -0.64
                    color: VRLColor.textPrimary
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Item { width: 1; height: 8 }
                Text {
                    objectName: "subtitle"
                    anchors.horizontalCenter: parent.horizontalCenter
                    horizontalAlignment: Text.AlignHCenter
                    text: OnboardingStrings.text("onboarding.auth.subtitle")
                    textFormat: Text.PlainText
                    font.pixelSize: 16
                    font.weight: Font.Medium
                    font.letterSpacing: -0.32
                    color: VRLColor.textSecondary
                }
                Item { width: 1; height: 24 }
                Column {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 330
                    spacing: 8
                    SocialSignInButton {
                        objectName: "googleButton"
                        width: parent.width
                        provider: "google"
                        isBusy: root.running === "google"
                        isBlocked: root.running === "apple" || root.running === "email"
                        onClicked: root.viewModel.signInWithGoogle()
                    }
                    SocialSignInButton {
                        objectName: "appleButton"
                        width: parent.width
                        provider: "apple"
                        isBusy: root.running === "apple"
                        isBlocked: root.running === "google" || root.running === "email"
                        restartsWhileBusy: true
                        onClicked: root.viewModel.signInWithApple()
                    }
                    SocialSignInButton {
                        objectName: "emailButton"
                        width: parent.width
                        provider: "email"
                        isBusy: root.running === "email"
                        isBlocked: root.running === "google"
                        onClicked: root.openEmail()
                    }
                }
                Item { width: 1; height: 8 }
                AuthTermsText {
                    anchors.horizontalCenter: parent.horizontalCenter
                    foregroundColor: VRLColor.textTertiary
                }
            }

            Column {
                id: emailSection
                objectName: "emailSection"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 330
                topPadding: 68
                spacing: 24
                opacity: root.isEnteringEmail ? 1 : 0
                visible: opacity > 0
                enabled: root.isEnteringEmail
                Behavior on opacity {
                    enabled: !VRLAppearance.reduceMotion
                    NumberAnimation { duration: 220; easing.type: Easing.InOutQuad }
                }
                // The form's fields hold the focus; their Escape comes up here.
                Keys.onEscapePressed: root.goBack()

                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 8
                    OnboardingIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 24
                        height: 24
                        name: "email_icon"
                        color: VRLColor.textPrimary
                    }
                    Text {
                        objectName: "emailHeader"
                        anchors.verticalCenter: parent.verticalCenter
                        text: OnboardingStrings.text("onboarding.auth.social.email")
                        textFormat: Text.PlainText
                        font.pixelSize: 24
                        font.weight: Font.Medium
                        color: VRLColor.textPrimary
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                }
                Column {
                    width: parent.width
                    spacing: 16
                    AuthEmailForm {
                        id: form
                        objectName: "emailForm"
                        width: parent.width
                        viewModel: root.viewModel
                        visible: root.isEnteringEmail
                        isPasswordVisible: root.isPasswordVisible
                        onIsPasswordVisibleChanged: root.isPasswordVisible = isPasswordVisible
                    }
                    AuthTermsText {
                        anchors.horizontalCenter: parent.horizontalCenter
                        foregroundColor: VRLColor.textTertiary
                    }
                }
                OnboardingPlainButton {
                    id: otherOptions
                    objectName: "otherOptionsButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: OnboardingStrings.text("onboarding.auth.otherOptions")
                    contentItem: Rectangle {
                        implicitWidth: otherRow.implicitWidth + 24
                        implicitHeight: otherRow.implicitHeight + 16
                        radius: height / 2
                        color: otherOptions.hovered ? VRLColor.surface_0_60 : VRLColor.surface_0_80
                        Behavior on color {
                            enabled: !VRLAppearance.reduceMotion
                            ColorAnimation { duration: 120; easing.type: Easing.InOutQuad }
                        }
                        Row {
                            id: otherRow
                            anchors.centerIn: parent
                            spacing: 6
                            OnboardingIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                width: 12
                                height: 12
                                name: "chevron.left"
                                color: VRLColor.textPrimary
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: otherOptions.text
                                textFormat: Text.PlainText
                                font.pixelSize: 14
                                font.weight: Font.Medium
                                font.letterSpacing: -0.28
                                color: VRLColor.textPrimary
                            }
                        }
                    }
                    onClicked: root.goBack()
                }
            }
        }

        // Service texts are shown as they come, never as markup. The line fades in and out; while
        // it fades out it keeps the message it had.
        Text {
            id: errorLine
            objectName: "errorLine"
            readonly property bool shown: root.viewModel ? root.viewModel.hasError : false
            property string message: ""
            anchors.horizontalCenter: parent.horizontalCenter
            width: 330
            topPadding: 16
            opacity: shown ? 1 : 0
            visible: opacity > 0
            text: message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 13
            color: VRLColor.commonRed
            activeFocusOnTab: true
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.focusable: shown
            Behavior on opacity {
                enabled: !VRLAppearance.reduceMotion
                NumberAnimation { duration: 150; easing.type: Easing.InOutQuad }
            }
            // A screen reader follows the focus: each time the line comes on screen it takes it,
            // so the message is read out. A message replaced in place leaves the focus alone.
            onShownChanged: {
                if (shown) {
                    message = root.viewModel.errorMessage;
                    forceActiveFocus(Qt.OtherFocusReason);
                }
            }
            Connections {
                target: root.viewModel
                enabled: errorLine.shown
                function onErrorMessageChanged() {
                    if (errorLine.shown)
                        errorLine.message = root.viewModel.errorMessage;
                }
            }
            Keys.onEscapePressed: if (root.isEnteringEmail) root.goBack()
        }

        // A sign-in kept in a locked keyring waits for its unlock: said at once, with the way to
        // unlock it; the sign-in goes on by itself once it is unlocked.
        Column {
            objectName: "keyringNotice"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 330
            topPadding: 16
            spacing: 8
            visible: root.viewModel ? root.viewModel.waitsForKeyring : false
            Text {
                width: parent.width
                text: OnboardingStrings.text("onboarding.auth.keyringLocked")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 13
                color: VRLColor.textPrimary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            OnboardingPlainButton {
                id: unlockKeyring
                objectName: "unlockKeyringButton"
                anchors.horizontalCenter: parent.horizontalCenter
                text: OnboardingStrings.text("onboarding.auth.unlockKeyring")
                contentItem: Rectangle {
                    implicitWidth: unlockLabel.implicitWidth + 24
                    implicitHeight: unlockLabel.implicitHeight + 16
                    radius: height / 2
                    color: unlockKeyring.hovered ? VRLColor.surface_0_60 : VRLColor.surface_0_80
                    Text {
                        id: unlockLabel
                        anchors.centerIn: parent
                        text: unlockKeyring.text
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        font.weight: Font.Medium
                        color: VRLColor.textPrimary
                    }
                }
                onClicked: root.viewModel.unlockKeyring()
            }
        }
    }

}
