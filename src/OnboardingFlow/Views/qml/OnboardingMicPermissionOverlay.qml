// The microphone card centred over the whole window dimmed at 55 % black. The dim layer takes
// every click and does nothing with it: only the card's controls act.
import QtQuick
import Vorela.DesignKit

Item {
    id: root

    signal grantPermission()
    signal dismiss()

    anchors.fill: parent

    Rectangle {
        objectName: "dimLayer"
        anchors.fill: parent
        color: VRLColor.commonAlwaysBlack
        opacity: 0.55
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            onWheel: (wheel) => wheel.accepted = true
        }
    }
    OnboardingMicPermissionCard {
        objectName: "onboarding.microphonePermissionError"
        anchors.centerIn: parent
        width: 360
        onGrantPermission: root.grantPermission()
        onDismiss: root.dismiss()
    }
}
