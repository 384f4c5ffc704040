// The white capsule that moves a step on: at least 128 x 40, growing with its title; disabled it
// turns to the surface colour and ignores the pointer.
import QtQuick
import Vorela.DesignKit
import Vorela.OnboardingFlow

OnboardingPlainButton {
    id: root

    property string titleKey
    property bool isEnabled: true
    readonly property bool isHovered: hovered && enabled

    enabled: isEnabled
    text: OnboardingStrings.text(titleKey)
    focusRingRadius: height / 2

    contentItem: Item {
        implicitWidth: Math.max(128, label.implicitWidth + 48)
        implicitHeight: Math.max(40, label.implicitHeight)

        VRLGlow {
            x: 0
            y: 4
            width: parent.width
            height: parent.height
            glowRadius: 5
            cornerRadius: height / 2 + glowRadius
            color: Qt.rgba(0, 0, 0, 0.1)
        }
        Rectangle {
            objectName: "fill"
            anchors.fill: parent
            radius: height / 2
            color: !root.enabled ? VRLColor.surface_0_100
                                 : (root.isHovered ? Qt.rgba(1, 1, 1, 0.85) : VRLColor.commonAlwaysWhite)
            border.width: 0.5
            border.color: root.enabled ? "transparent" : Qt.rgba(1, 1, 1, 0.06)

            Behavior on color {
                ColorAnimation { duration: 120; easing.type: Easing.InOutQuad }
            }
        }
        Text {
            id: label
            objectName: "title"
            anchors.centerIn: parent
            text: root.text
            textFormat: Text.PlainText
            font.pixelSize: 16
            font.weight: Font.DemiBold
            font.letterSpacing: -0.32
            color: root.enabled ? VRLColor.commonAlwaysBlack : VRLColor.textQuaternary
        }
    }
}
