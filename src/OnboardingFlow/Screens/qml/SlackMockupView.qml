// The simulated chat window the demo dictates into: title bar, one received message and the
// message field, which is the click prompt until the user clicks it. Text lands only here.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vorela.DesignKit
import Vorela.OnboardingFlow

Rectangle {
    id: root

    property string inputState: "prompt"
    property string transcript
    property var meter: null
    property bool shouldWiggle: false
    property DemoHintAnchorKey hintAnchors: null
    signal focusRequested()

    readonly property string fieldText: inputState === "dictating" ? OnboardingStrings.text("onboarding.demo.slack.dictating")
        : inputState === "processing" ? OnboardingStrings.text("onboarding.demo.slack.processing")
        : inputState === "finished" ? transcript
        : OnboardingStrings.text("onboarding.demo.slack.placeholder")

    objectName: "chatMockup"
    width: 496
    height: 320
    radius: 24
    color: VRLColor.surface_0_100
    clip: true
    Accessible.role: Accessible.Grouping
    Accessible.name: OnboardingStrings.text("onboarding.demo.accessibility.slack")

    Column {
        id: titleArea
        width: parent.width
        Item {
            width: parent.width
            height: 56
            MockupWindowDots {
                x: 20
                anchors.verticalCenter: parent.verticalCenter
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: OnboardingStrings.text("onboarding.demo.slack.app")
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    font.letterSpacing: -0.28
                    color: VRLColor.textPrimary
                }
                Image {
                    width: 24
                    height: 24
                    source: OnboardingScreenImages.url("slack_icon")
                    sourceSize: Qt.size(48, 48)
                    Accessible.ignored: true
                }
            }
        }
        Rectangle {
            x: 20
            width: parent.width - 40
            height: 1
            color: VRLColor.borderPrimary
        }
    }

    ColumnLayout {
        anchors.top: titleArea.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.topMargin: 24
        anchors.bottomMargin: 12
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            spacing: 16
            Image {
                Layout.alignment: Qt.AlignTop
                Layout.preferredWidth: 42
                Layout.preferredHeight: 42
                source: OnboardingScreenImages.url("demo_avatar")
                sourceSize: Qt.size(84, 84)
                Accessible.ignored: true
            }
            Column {
                Layout.alignment: Qt.AlignTop
                Layout.fillWidth: true
                spacing: 2
                Text {
                    width: parent.width
                    text: OnboardingStrings.text("onboarding.demo.slack.sender")
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    textFormat: Text.PlainText
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    font.letterSpacing: -0.32
                    color: VRLColor.textPrimary
                }
                Text {
                    width: parent.width
                    text: OnboardingStrings.text("onboarding.demo.slack.message")
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 16
                    font.letterSpacing: -0.32
                    color: VRLColor.textPrimary
                }
            }
        }
        Item {
            Layout.fillHeight: true
            Layout.minimumHeight: 16
        }
        Column {
            Layout.fillWidth: true
            spacing: 16
            DemoDictationIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                isRecording: root.inputState === "dictating"
                isProcessing: root.inputState === "processing"
                meter: root.meter
            }
            Loader {
                width: parent.width
                active: root.inputState === "prompt"
                visible: active
                sourceComponent: DemoClickPrompt {
                    objectName: "chatClickPrompt"
                    textKey: "onboarding.demo.slack.clickPrompt"
                    isWiggling: root.shouldWiggle
                    fillsHeight: false
                    hintAnchors: root.hintAnchors
                    onTapped: root.focusRequested()
                }
            }
            Rectangle {
                objectName: "chatField"
                visible: root.inputState !== "prompt"
                width: parent.width
                height: Math.min(44, fieldLabel.implicitHeight) + 32
                radius: 12
                color: VRLColor.surface_w_80
                Accessible.role: Accessible.StaticText
                Accessible.name: OnboardingStrings.format("onboarding.demo.accessibility.input.idle", [root.fieldText])
                ScrollView {
                    x: 16
                    y: 16
                    width: parent.width - 32
                    height: parent.height - 32
                    contentWidth: availableWidth
                    clip: true
                    Text {
                        id: fieldLabel
                        objectName: "chatFieldText"
                        width: root.width - 24 - 32
                        text: root.fieldText
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 16
                        font.weight: Font.Medium
                        font.letterSpacing: -0.32
                        color: root.inputState === "finished" ? VRLColor.textPrimary : VRLColor.textSecondary
                    }
                }
            }
        }
    }
}
