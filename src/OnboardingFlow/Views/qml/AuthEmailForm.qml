// The e-mail sign-in form over an OnboardingAuthFormViewModelType: the e-mail field, the password
// with its visibility toggle, the forgot-password link and the continue button. It edits the
// model's e-mail and password and calls submit(); validation and errors are the model's.
// `isPasswordVisible` belongs to the caller (it follows `isPasswordVisibleChanged`).
import QtQuick
import QtQuick.Controls
import Vorela.DesignKit
import Vorela.OnboardingFlow

Column {
    id: root

    required property OnboardingAuthFormViewModelType viewModel
    property bool isPasswordVisible: false
    // "email", "password" or "" (neither input has the keyboard focus).
    readonly property string focusedField: emailField.activeFocus ? "email"
        : (plainPassword.activeFocus || securePassword.activeFocus ? "password" : "")
    readonly property Item visiblePasswordInput: isPasswordVisible ? plainPassword : securePassword

    spacing: 16

    function submitFromReturn() {
        if (root.viewModel.canSubmit)
            root.viewModel.submit();
    }

    Component.onCompleted: emailField.forceActiveFocus()
    onVisibleChanged: if (visible) emailField.forceActiveFocus()

    component FocusRing: Rectangle {
        property bool shown: false
        anchors.fill: parent
        radius: 8
        color: "transparent"
        border.width: 1.5
        border.color: shown ? VRLColor.commonElectricPrimary : "transparent"
        Behavior on border.color {
            ColorAnimation { duration: 120; easing.type: Easing.InOutQuad }
        }
    }

    component PlainField: TextField {
        background: null
        padding: 0
        font.pixelSize: 16
        font.weight: Font.Medium
        color: VRLColor.textPrimary
        placeholderTextColor: VRLColor.textTertiary
        selectByMouse: true
    }

    Column {
        width: parent.width
        spacing: 8

        Rectangle {
            objectName: "emailBox"
            width: parent.width
            height: Math.max(44, emailField.implicitHeight + 24)
            radius: 8
            color: VRLColor.surface_w_80

            PlainField {
                id: emailField
                objectName: "emailField"
                x: 12
                width: parent.width - 24
                anchors.verticalCenter: parent.verticalCenter
                placeholderText: OnboardingStrings.text("onboarding.auth.email.placeholder")
                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                text: root.viewModel.email
                onTextChanged: root.viewModel.email = text
                Accessible.name: placeholderText
                onAccepted: root.visiblePasswordInput.forceActiveFocus()
            }
            FocusRing {
                objectName: "emailRing"
                shown: root.focusedField === "email"
            }
        }

        Rectangle {
            objectName: "passwordBox"
            width: parent.width
            height: Math.max(44, securePassword.implicitHeight + 24)
            radius: 8
            color: VRLColor.surface_w_80

            Item {
                x: 12
                width: parent.width - 24 - 8 - 20
                height: parent.height

                PlainField {
                    id: plainPassword
                    objectName: "plainPassword"
                    width: parent.width
                    anchors.verticalCenter: parent.verticalCenter
                    opacity: root.isPasswordVisible ? 1 : 0
                    enabled: root.isPasswordVisible
                    placeholderText: OnboardingStrings.text("onboarding.auth.password.placeholder")
                    inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                    text: root.viewModel.password
                    onTextEdited: root.viewModel.password = text
                    Accessible.role: Accessible.NoRole
                    Accessible.ignored: true
                    onAccepted: root.submitFromReturn()
                }
                PlainField {
                    id: securePassword
                    objectName: "securePassword"
                    width: parent.width
                    anchors.verticalCenter: parent.verticalCenter
                    opacity: root.isPasswordVisible ? 0 : 1
                    enabled: !root.isPasswordVisible
                    echoMode: TextInput.Password
                    placeholderText: OnboardingStrings.text("onboarding.auth.password.placeholder")
                    inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhHiddenText
                    text: root.viewModel.password
                    onTextEdited: root.viewModel.password = text
                    Accessible.role: Accessible.NoRole
                    Accessible.ignored: true
                    onAccepted: root.submitFromReturn()
                }
                // What screen readers get in place of both inputs: a field's own text would go
                // out over the bus as typed, so this one holds bullets, one per character,
                // whether or not the password shows on screen. Under the real inputs.
                TextInput {
                    objectName: "passwordAccessible"
                    z: -1
                    anchors.fill: parent
                    // Shown, so screen readers list it, but drawn in no colour.
                    color: "transparent"
                    selectedTextColor: "transparent"
                    selectionColor: "transparent"
                    readOnly: true
                    activeFocusOnTab: false
                    echoMode: TextInput.Password
                    text: securePassword.displayText
                    Accessible.name: OnboardingStrings.text("onboarding.auth.password.placeholder")
                    // The keyboard focus sits in the real input below: report it here, and
                    // take the bus's writes into that input as typing.
                    Accessible.focused: plainPassword.activeFocus || securePassword.activeFocus
                    property Item accessibleEditTarget: root.visiblePasswordInput
                }
            }
            OnboardingPlainButton {
                id: toggle
                objectName: "passwordToggle"
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: OnboardingStrings.text(root.isPasswordVisible ? "onboarding.auth.password.hide"
                                                                    : "onboarding.auth.password.show")
                contentItem: Item {
                    implicitWidth: 20
                    implicitHeight: 20
                    OnboardingIcon {
                        objectName: "toggleIcon"
                        anchors.centerIn: parent
                        width: 16
                        height: 16
                        name: root.isPasswordVisible ? "eye.slash" : "eye"
                        color: toggle.hovered ? VRLColor.textPrimary : VRLColor.textTertiary
                    }
                }
                onClicked: {
                    const focused = root.focusedField === "password";
                    root.isPasswordVisible = !root.isPasswordVisible;
                    if (focused)
                        root.visiblePasswordInput.forceActiveFocus();
                }
            }
            FocusRing {
                objectName: "passwordRing"
                shown: root.focusedField === "password"
            }
        }

        Item {
            width: parent.width
            height: forgot.implicitHeight
            OnboardingPlainButton {
                id: forgot
                objectName: "forgotPassword"
                anchors.right: parent.right
                text: OnboardingStrings.text("onboarding.auth.forgotPassword")
                contentItem: Text {
                    text: forgot.text
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    color: VRLColor.blue30
                    opacity: forgot.hovered ? 0.7 : 1
                    Behavior on opacity {
                        NumberAnimation { duration: 120; easing.type: Easing.InOutQuad }
                    }
                }
                onClicked: OnboardingLinks.openPasswordReset()
            }
        }
    }

    // Hover is followed around the button, which a running sign-in disables: the fill keeps
    // what the form's validity and the pointer give it.
    Item {
        width: parent.width
        height: continueButton.height
        HoverHandler {
            id: continueHover
        }
        OnboardingPlainButton {
            id: continueButton
            objectName: "continueButton"
            width: parent.width
            enabled: root.viewModel.canSubmit && !root.viewModel.isSigningIn
            text: OnboardingStrings.text("onboarding.auth.continue")
            // The button itself greys out nothing: its fill says whether the form can go.
            contentItem: Rectangle {
                objectName: "continueFill"
                implicitHeight: 44
                radius: height / 2
                color: {
                    const electric = VRLColor.commonElectricPrimary;
                    if (!root.viewModel.canSubmit)
                        return Qt.rgba(electric.r, electric.g, electric.b, 0.4);
                    return continueHover.hovered ? Qt.rgba(92 / 255, 106 / 255, 229 / 255, 1) : electric;
                }
                Behavior on color {
                    ColorAnimation { duration: 120; easing.type: Easing.InOutQuad }
                }
                Text {
                    objectName: "continueText"
                    anchors.centerIn: parent
                    visible: !root.viewModel.isSigningIn
                    text: continueButton.text
                    textFormat: Text.PlainText
                    font.pixelSize: 16
                    font.weight: Font.Medium
                    color: VRLColor.commonAlwaysWhite
                }
                OnboardingSpinner {
                    objectName: "continueSpinner"
                    anchors.centerIn: parent
                    visible: root.viewModel.isSigningIn
                }
            }
            onClicked: root.viewModel.submit()
        }
    }
}
