// The greeting of a resumed onboarding: a title, the loupe animation played once (hidden from
// screen readers) and one continue button; the caller leaves the screen on `continueClicked`.
import QtQuick
import Vorela.DesignKit
import Vorela.OnboardingFlow

Rectangle {
    id: root

    signal continueClicked()

    color: VRLColor.backgroundPrimary

    Column {
        x: 24
        y: 24
        width: root.width - 48
        spacing: 24

        Item { width: 1; height: 20 }
        Text {
            objectName: "resumeTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "Let\u2019s pick up where you left off"
            textFormat: Text.PlainText
            font.pixelSize: 32
            font.weight: Font.DemiBold
            font.letterSpacing: -0.64
            color: VRLColor.textPrimary
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        OnboardingAnimationView {
            objectName: "resumeAnimation"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 350
            height: 350
            resourceName: "onboarding_survey_loupe"
            loops: false
            fills: false
            Accessible.ignored: true
        }
        OnboardingNextButton {
            objectName: "resumeContinueButton"
            anchors.horizontalCenter: parent.horizontalCenter
            titleKey: "onboarding.footer.continue"
            onClicked: root.continueClicked()
        }
    }
}
