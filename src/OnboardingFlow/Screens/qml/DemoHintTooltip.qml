// A one-line nudge card; the text is shown as given.
import QtQuick
import Vorela.DesignKit
import Vorela.OnboardingFlow

OnboardingPlainButton {
    id: root

    focusRingRadius: 12

    contentItem: Item {
        implicitWidth: label.implicitWidth + 32
        implicitHeight: label.implicitHeight + 24

        VRLGlow {
            x: 0
            y: 4
            width: parent.width
            height: parent.height
            glowRadius: 8
            cornerRadius: 12 + glowRadius
            color: Qt.rgba(0, 0, 0, 0.18)
        }
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: VRLColor.surface_0_100
            border.width: 0.7
            border.color: VRLColor.borderPrimary
        }
        Text {
            id: label
            anchors.centerIn: parent
            text: root.text
            textFormat: Text.PlainText
            font.pixelSize: 16
            font.weight: Font.Medium
            font.letterSpacing: -0.32
            color: VRLColor.textPrimary
        }
    }
}
