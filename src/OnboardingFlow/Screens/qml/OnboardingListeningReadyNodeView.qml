// Read-aloud is ready: the title, a looping animation and Next, revealed one after another; Next
// takes the pointer only once it is revealed.
import QtQuick
import Vorela.DesignKit
import Vorela.OnboardingFlow

Rectangle {
    id: root

    property QtObject viewModel
    property QtObject nodeView
    property bool showTitle: false
    property bool showArt: false
    property bool showNext: false

    objectName: "onboarding.listeningReady"
    color: VRLColor.backgroundPrimary

    Component.onCompleted: reveal.start()
    // Leaving mid-reveal ends the waits: the rest is set at once.
    Component.onDestruction: if (reveal.running) { reveal.stop(); showTitle = true; showArt = true; showNext = true }

    SequentialAnimation {
        id: reveal
        ScriptAction { script: { root.showTitle = false; root.showArt = false; root.showNext = false } }
        ScriptAction { script: root.showTitle = true }
        PauseAnimation { duration: 600 }
        ScriptAction { script: root.showArt = true }
        PauseAnimation { duration: 600 }
        ScriptAction { script: root.showNext = true }
    }

    Column {
        anchors.fill: parent
        spacing: 0

        Item {
            objectName: "topBar"
            width: parent.width
            height: 20 + 24
            OnboardingTopNavButton {
                objectName: "backButton"
                visible: root.nodeView ? root.nodeView.hasBack : false
                x: 40
                y: 24
                height: 20
                titleKey: "onboarding.footer.back"
                leadingArrow: true
                onClicked: if (root.nodeView) root.nodeView.back()
            }
        }

        Column {
            width: parent.width
            topPadding: 24
            spacing: 24

            Column {
                objectName: "titleBlock"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(520, root.width - 80)
                spacing: 8
                opacity: root.showTitle ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 900; easing.type: Easing.InOutQuad } }
                Text {
                    objectName: "title"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: OnboardingStrings.text("onboarding.listeningDemo.transition.title")
                    textFormat: Text.PlainText
                    font.pixelSize: 32
                    font.weight: Font.DemiBold
                    font.letterSpacing: -0.64
                    color: VRLColor.textPrimary
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    objectName: "subtitle"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: OnboardingStrings.text("onboarding.listeningDemo.transition.subtitle")
                    textFormat: Text.PlainText
                    font.pixelSize: 16
                    font.weight: Font.Medium
                    font.letterSpacing: -0.32
                    color: VRLColor.textSecondary
                }
            }

            OnboardingAnimationView {
                objectName: "art"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 350
                height: 350
                resourceName: "onboarding_listening_loop"
                loops: true
                fills: false
                opacity: root.showArt ? 1 : 0
                Accessible.ignored: true
                Behavior on opacity { NumberAnimation { duration: 900; easing.type: Easing.InOutQuad } }
            }

            OnboardingNextButton {
                objectName: "nextButton"
                anchors.horizontalCenter: parent.horizontalCenter
                titleKey: "onboarding.footer.next"
                isEnabled: root.showNext
                opacity: root.showNext ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 800; easing.type: Easing.InOutQuad } }
                onClicked: if (root.viewModel) root.viewModel.completeStep()
            }
        }
    }
}
