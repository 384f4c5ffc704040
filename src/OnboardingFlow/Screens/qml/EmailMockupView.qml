// The simulated mail window the demo dictates into: title bar, subject, then the click prompt or
// the body (the dictated text laid out as a mail once finished), and the dictation indicator.
// Text lands only here.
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

    readonly property string bodyText: {
        if (inputState === "finished") {
            const formatted = DemoEmailText.formatBody(transcript);
            if (formatted.length > 0)
                return formatted;
        }
        return OnboardingStrings.text("onboarding.demo.email.sample");
    }

    objectName: "emailMockup"
    width: 496
    height: 320
    radius: 24
    color: VRLColor.surface_0_100
    clip: true
    Accessible.role: Accessible.Grouping
    Accessible.name: OnboardingStrings.text("onboarding.demo.accessibility.email")

    Column {
        anchors.fill: parent
        spacing: 0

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
                    text: OnboardingStrings.text("onboarding.demo.email.app")
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    font.letterSpacing: -0.28
                    color: VRLColor.textPrimary
                }
                Image {
                    width: 24
                    height: 24
                    source: OnboardingScreenImages.url("mail_icon")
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
        ColumnLayout {
            id: message
            x: 20
            width: parent.width - 40
            height: parent.height - 57
            spacing: 16

            Row {
                Layout.topMargin: 16
                spacing: 4
                Text {
                    text: OnboardingStrings.text("onboarding.demo.email.subjectLabel")
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    font.weight: Font.Medium
                    font.letterSpacing: -0.28
                    color: VRLColor.textSecondary
                }
                Text {
                    objectName: "emailSubject"
                    text: OnboardingStrings.text("onboarding.demo.email.subject")
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    font.weight: Font.Medium
                    font.letterSpacing: -0.28
                    color: VRLColor.textPrimary
                }
            }
            Rectangle {
                Layout.fillWidth: true
                height: 1
                color: VRLColor.borderPrimary
            }
            Item {
                id: body
                Layout.fillWidth: true
                Layout.fillHeight: true

                // Made anew each time the prompt comes on screen, so its bounce and its anchor
                // follow it.
                Loader {
                    anchors.fill: parent
                    active: root.inputState === "prompt"
                    sourceComponent: DemoClickPrompt {
                        objectName: "emailClickPrompt"
                        textKey: "onboarding.demo.email.clickPrompt"
                        isWiggling: root.shouldWiggle
                        fillsHeight: true
                        hintAnchors: root.hintAnchors
                        onTapped: root.focusRequested()
                    }
                }
                ScrollView {
                    objectName: "emailBody"
                    visible: root.inputState !== "prompt"
                    anchors.fill: parent
                    contentWidth: availableWidth
                    clip: true
                    Text {
                        objectName: "emailBodyText"
                        width: body.width
                        text: root.bodyText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 16
                        font.letterSpacing: -0.32
                        lineHeight: font.pixelSize * 1.2 + 4
                        lineHeightMode: Text.FixedHeight
                        color: root.inputState === "finished" ? VRLColor.textPrimary : VRLColor.textSecondary
                        Behavior on color { ColorAnimation { duration: 300; easing.type: Easing.InOutQuad } }
                    }
                }
            }
            DemoDictationIndicator {
                Layout.alignment: Qt.AlignHCenter
                Layout.bottomMargin: 16
                isRecording: root.inputState === "dictating"
                isProcessing: root.inputState === "processing"
                meter: root.meter
            }
        }
    }
}
