// A passing screen: title, subtitle and the mascot; it moves on by itself while it is shown.
import QtQuick
import Vorela.DesignKit
import Vorela.OnboardingFlow

OnboardingScreen {
    id: root

    property QtObject viewModel
    property QtObject nodeView

    objectName: "onboarding.setupVoiceTyping"

    Component.onCompleted: if (viewModel) viewModel.viewAppeared()
    Component.onDestruction: if (viewModel) viewModel.viewDisappeared()

    Column {
        anchors.fill: parent
        anchors.topMargin: 16
        spacing: 32

        OnboardingTitleSection {
            id: titles
            anchors.horizontalCenter: parent.horizontalCenter
            title: "onboarding.setupVoiceTyping.title"
            subtitle: "onboarding.setupVoiceTyping.subtitle"
            subtitleColor: VRLColor.textPrimary
            titleSize: 32
        }
        Item {
            width: parent.width
            height: Math.max(0, parent.height - titles.height - 32)
            Image {
                objectName: "mascot"
                anchors.centerIn: parent
                width: Math.min(269, parent.width)
                height: Math.min(250, parent.height)
                source: OnboardingScreenImages.url("voice_typing_mascot")
                sourceSize: Qt.size(269, 250)
                fillMode: Image.PreserveAspectFit
                Accessible.ignored: true
            }
        }
    }
}
