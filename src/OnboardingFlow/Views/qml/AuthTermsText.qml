// The two lines under the sign-in controls: "By continuing you accept our" and the terms of
// service and privacy policy links, which open in the browser.
import QtQuick
import Vorela.DesignKit
import Vorela.OnboardingFlow

Column {
    id: root

    property color foregroundColor: VRLColor.textTertiary

    spacing: 2

    component Plain: Text {
        textFormat: Text.PlainText
        font.pixelSize: 14
        font.weight: Font.Medium
        font.letterSpacing: -0.28
        horizontalAlignment: Text.AlignHCenter
        color: root.foregroundColor
    }
    component TermsLink: OnboardingPlainButton {
        id: link
        property bool isHovered: hovered
        contentItem: Text {
            text: link.text
            textFormat: Text.PlainText
            font.pixelSize: 14
            font.weight: Font.Medium
            font.letterSpacing: -0.28
            font.underline: link.isHovered
            color: VRLColor.blue30
            opacity: link.isHovered ? 0.75 : 1
            Behavior on opacity {
                NumberAnimation { duration: 120; easing.type: Easing.InOutQuad }
            }
        }
    }

    Plain {
        anchors.horizontalCenter: parent.horizontalCenter
        text: "By continuing you accept our"
    }
    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 4
        TermsLink {
            objectName: "termsLink"
            text: "Terms of Service"
            onClicked: OnboardingLinks.openTermsOfService()
        }
        Plain {
            text: "and"
        }
        TermsLink {
            objectName: "privacyLink"
            text: "Privacy Policy"
            onClicked: OnboardingLinks.openPrivacyPolicy()
        }
    }
}
