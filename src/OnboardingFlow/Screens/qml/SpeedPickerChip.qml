// One preset speed of the speed picker; every chip looks the same whatever the current speed.
import QtQuick
import Vorela.DesignKit
import Vorela.OnboardingFlow

OnboardingPlainButton {
    id: root

    property real value: 1.0

    text: root.value.toFixed(1) + "x"
    focusRingRadius: 8
    Accessible.name: OnboardingStrings.format("onboarding.speedPicker.accessibility.preset", [root.value.toFixed(1)])

    contentItem: Item {
        implicitWidth: 56
        implicitHeight: 40
        Rectangle {
            anchors.fill: parent
            radius: 8
            color: VRLColor.surface_w_60
        }
        Text {
            objectName: "label"
            anchors.centerIn: parent
            text: root.text
            textFormat: Text.PlainText
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: VRLColor.textPrimary
        }
    }
}
