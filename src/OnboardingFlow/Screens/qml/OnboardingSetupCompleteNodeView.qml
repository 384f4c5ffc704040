// The end of the flow: a label and a title, a celebration with a one-off confetti burst, and
// Finish.
import QtQuick
import Vorela.DesignKit
import Vorela.OnboardingFlow

OnboardingTwoPaneLayout {
    id: root

    property QtObject viewModel
    property QtObject nodeView
    property bool confettiCleared: false

    objectName: "onboarding.setupComplete"
    leftWidth: 388

    content: Column {
        width: parent ? parent.width : 0
        Item { width: 1; height: 20 }
        Item { width: 1; height: 32 }
        Column {
            width: parent.width
            spacing: 8
            Text {
                objectName: "label"
                width: parent.width
                wrapMode: Text.Wrap
                text: OnboardingStrings.text("onboarding.setupComplete.label")
                textFormat: Text.PlainText
                font.pixelSize: 16
                font.weight: Font.Medium
                font.letterSpacing: -0.32
                color: VRLColor.textSecondary
            }
            Text {
                objectName: "title"
                width: parent.width
                wrapMode: Text.Wrap
                text: OnboardingStrings.text("onboarding.setupComplete.title")
                textFormat: Text.PlainText
                font.pixelSize: 32
                font.weight: Font.DemiBold
                font.letterSpacing: -0.64
                color: VRLColor.textPrimary
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
        }
    }

    footer: Item {
        width: parent ? parent.width : 0
        height: finishButton.implicitHeight
        OnboardingNextButton {
            id: finishButton
            objectName: "finishButton"
            anchors.right: parent.right
            titleKey: "onboarding.footer.finish"
            isEnabled: true
            onClicked: root.viewModel.finish()
        }
    }

    rightContent: Item {
        objectName: "celebration"
        width: root.width - root.leftWidth
        height: root.height
        clip: true
        Accessible.ignored: true

        OnboardingAnimationView {
            objectName: "confetti"
            anchors.fill: parent
            visible: opacity > 0
            opacity: root.confettiCleared ? 0 : 1
            resourceName: "onboarding_congrat_confetti"
            loops: false
            fills: true
            onFinished: root.confettiCleared = true
            Behavior on opacity {
                NumberAnimation { duration: 500; easing.type: Easing.InOutQuad }
            }
        }
        OnboardingAnimationView {
            objectName: "congrat"
            anchors.fill: parent
            resourceName: "onboarding_congrat"
            loops: false
            fills: false
        }
    }
}
