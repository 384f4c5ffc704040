// The four onboarding phases across the top of the window: the current one in the accent, the
// ones passed in primary text, the ones ahead in secondary text; one element for screen readers.
import QtQuick
import Vorela.DesignKit
import Vorela.OnboardingFlow

Item {
    id: root

    // 0 introduction, 1 permissions, 2 setup, 3 learn.
    property int currentPhase: 0
    readonly property var phaseKeys: ["onboarding.stepper.introduction", "onboarding.stepper.permissions",
        "onboarding.stepper.setup", "onboarding.stepper.learn"]

    implicitHeight: 40
    height: 40

    Accessible.role: Accessible.StaticText
    Accessible.name: phaseKeys.map(key => OnboardingStrings.text(key)).join(", ")

    Row {
        anchors.centerIn: parent
        spacing: 24

        Repeater {
            model: root.phaseKeys.length
            delegate: Row {
                id: phase
                required property int index
                spacing: 24

                Text {
                    objectName: "phaseLabel" + phase.index
                    width: 96
                    anchors.verticalCenter: parent.verticalCenter
                    horizontalAlignment: Text.AlignHCenter
                    text: OnboardingStrings.text(root.phaseKeys[phase.index])
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    font.letterSpacing: -0.24
                    color: phase.index === root.currentPhase ? VRLColor.commonElectricTiny
                         : (phase.index < root.currentPhase ? VRLColor.textPrimary : VRLColor.textSecondary)
                    Accessible.ignored: true
                }
                VRLSymbol {
                    objectName: "separator" + phase.index
                    visible: phase.index < root.phaseKeys.length - 1
                    width: 16
                    anchors.verticalCenter: parent.verticalCenter
                    horizontalAlignment: Text.AlignHCenter
                    name: "chevron.right"
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: phase.index < root.currentPhase ? VRLColor.textPrimary : VRLColor.textSecondary
                }
            }
        }
    }
}
