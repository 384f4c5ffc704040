// A minimal warning card, in the pill view's card's place until that lands: the same inputs and
// signals, a title for the warning, a primary button and a close control. The countdown inputs
// are carried, not drawn.
import QtQuick
import Vorela.DesignKit

Rectangle {
    id: root

    property string warning
    property real countdownProgress: 1
    property bool isCountdownPaused: false
    signal primaryActionRequested()
    signal dismissRequested()

    readonly property var titles: ({
        clamshellModeBuiltInMicrophone: "The built-in microphone is used with the lid closed",
        mutedInputDevice: "Your microphone is muted",
        savedMicrophoneUnavailable: "Your saved microphone is not connected",
        microphonePermissionDenied: "Microphone access is off",
        noInputDeviceAvailable: "No microphone found"
    })

    objectName: "dictation.pill.microphoneWarning"
    implicitWidth: 340
    implicitHeight: 96
    radius: 12
    color: VRLColor.backgroundPrimary
    border.width: 1
    border.color: VRLColor.borderPrimary

    Text {
        objectName: "dictation.pill.microphoneWarning.title"
        x: 16
        y: 16
        width: parent.width - 56
        text: root.titles[root.warning] || ""
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font: VRLTextStyle.size2Semibold.font
        color: VRLColor.textPrimary
    }

    Rectangle {
        objectName: "dictation.pill.microphoneWarning.btn.primary"
        x: 16
        y: parent.height - height - 14
        width: primaryLabel.implicitWidth + 24
        height: 28
        radius: 14
        color: VRLColor.textPrimary
        Accessible.role: Accessible.Button
        Accessible.name: primaryLabel.text
        Accessible.onPressAction: root.primaryActionRequested()
        Text {
            id: primaryLabel
            anchors.centerIn: parent
            text: "Fix"
            textFormat: Text.PlainText
            font: VRLTextStyle.size2Medium.font
            color: VRLColor.backgroundPrimary
        }
        MouseArea {
            anchors.fill: parent
            onClicked: root.primaryActionRequested()
        }
    }

    Text {
        objectName: "dictation.pill.microphoneWarning.btn.close"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 12
        width: 20
        height: 20
        horizontalAlignment: Text.AlignHCenter
        text: "\u2715"
        textFormat: Text.PlainText
        font: VRLTextStyle.size2Medium.font
        color: VRLColor.textSecondary
        Accessible.role: Accessible.Button
        Accessible.name: "Dismiss"
        Accessible.onPressAction: root.dismissRequested()
        MouseArea {
            anchors.fill: parent
            onClicked: root.dismissRequested()
        }
    }
}
