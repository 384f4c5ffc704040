// The voice step: the title, a grid of voice cards three wide, the partnership line, and Next
// once a voice is chosen (at once when the step was finished before).
import QtQuick
import Vorela.AppUI.Controls
import Vorela.DesignKit
import Vorela.OnboardingFlow

Rectangle {
    id: root

    property QtObject viewModel
    property QtObject nodeView

    objectName: "onboarding.voicePicker"
    color: VRLColor.backgroundPrimary

    Component.onCompleted: if (viewModel) viewModel.appear(nodeView ? nodeView.arguments.preferredVoiceID : undefined)
    Component.onDestruction: if (viewModel) viewModel.disappear()

    // Centred, at least 24 from the top and the bottom.
    Column {
        width: parent.width
        y: Math.max(24, (parent.height - height) / 2)
        spacing: 0

        Column {
            objectName: "content"
            width: parent.width
            spacing: 24

            OnboardingTitleSection {
                anchors.horizontalCenter: parent.horizontalCenter
                title: "onboarding.voicePicker.title"
                subtitle: "onboarding.voicePicker.subtitle"
                subtitleColor: VRLColor.textSecondary
                titleSize: 24
            }

            Grid {
                objectName: "voiceGrid"
                anchors.horizontalCenter: parent.horizontalCenter
                columns: 3
                columnSpacing: 16
                rowSpacing: 16
                Repeater {
                    model: root.viewModel ? root.viewModel.voices : []
                    VoiceCardView {
                        required property var modelData
                        objectName: "voice." + modelData.id
                        voice: modelData
                        isSelected: root.viewModel.selectedVoiceID === modelData.id
                        // The playback fields change together; reading the voice id keeps the binding fresh.
                        isPlaying: root.viewModel.currentPlaybackVoiceID !== undefined
                                   && root.viewModel.isPlaying(modelData.id)
                        meter: isPlaying ? root.viewModel.audioMeter : AudioMeters.shared
                        onClicked: root.viewModel.select(modelData.id)
                    }
                }
            }

            // Read out at once by a screen reader: the sample the user asked for is silent.
            Text {
                objectName: "sampleProblem"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, parent.width - 48)
                readonly property string problem: root.viewModel ? root.viewModel.sampleProblem : ""
                visible: problem.length > 0
                text: problem
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 14
                color: VRLColor.textPrimary
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }

            Row {
                objectName: "partnership"
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 8
                Accessible.role: Accessible.StaticText
                Accessible.name: partnershipText.text
                VRLSymbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "checkmark.seal.fill"
                    font.pixelSize: 14
                    color: VRLColor.textPrimary
                    Accessible.ignored: true
                }
                Text {
                    id: partnershipText
                    text: "Official Vorela Partnership"
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    color: VRLColor.textPrimary
                    Accessible.ignored: true
                }
            }
        }

        Item { width: 1; height: 40 }

        Item {
            objectName: "nextSlot"
            width: parent.width
            height: 40
            OnboardingNextButton {
                objectName: "nextButton"
                anchors.horizontalCenter: parent.horizontalCenter
                titleKey: "onboarding.footer.next"
                isEnabled: true
                readonly property bool shown: root.viewModel ? root.viewModel.showsNextButton : false
                opacity: shown ? 1 : 0
                visible: opacity > 0
                Behavior on opacity {
                    NumberAnimation { duration: 250; easing.type: Easing.InOutQuad }
                }
                onClicked: root.viewModel.next()
            }
        }
    }
}
