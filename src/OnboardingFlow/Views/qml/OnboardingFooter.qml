// The footer bar of a step: Back (only with a back action) at the leading edge, Continue at the
// trailing edge, on a rounded bar. The step decides both enabled flags.
import QtQuick
import Vorela.DesignKit
import Vorela.OnboardingFlow

Item {
    id: root

    property bool isBackEnabled: true
    property bool isContinueEnabled: true
    property bool hasBack: true
    signal back()
    signal continueClicked()

    implicitWidth: bar.implicitWidth + 16
    implicitHeight: bar.implicitHeight + 16

    Rectangle {
        id: bar
        objectName: "footerBar"
        x: 8
        y: 8
        width: root.width - 16
        height: root.height - 16
        implicitWidth: row.implicitWidth + 32
        implicitHeight: row.implicitHeight + 32
        radius: 18
        color: {
            if (VRLAppearance.dark)
                return Qt.rgba(0, 0, 0, 0.29);
            const c = VRLColor.surface_0_80;
            return Qt.rgba(c.r, c.g, c.b, 0.6);
        }

        Item {
            id: row
            x: 16
            y: 16
            width: bar.width - 32
            height: bar.height - 32
            implicitWidth: (backButton.visible ? backButton.implicitWidth + 8 : 0) + continueButton.implicitWidth
            implicitHeight: Math.max(backButton.visible ? backButton.implicitHeight : 0, continueButton.implicitHeight)

            OnboardingPlainButton {
                id: backButton
                objectName: "backButton"
                visible: root.hasBack
                enabled: root.isBackEnabled
                anchors.verticalCenter: parent.verticalCenter
                text: OnboardingStrings.text("onboarding.footer.back")
                focusRingRadius: height / 2
                contentItem: OnboardingCapsuleLabel {
                    text: backButton.text
                    primary: false
                    active: backButton.enabled
                }
                onClicked: root.back()
            }
            OnboardingPlainButton {
                id: continueButton
                objectName: "continueButton"
                enabled: root.isContinueEnabled
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: OnboardingStrings.text("onboarding.footer.continue")
                focusRingRadius: height / 2
                contentItem: OnboardingCapsuleLabel {
                    text: continueButton.text
                    primary: true
                    active: continueButton.enabled
                }
                onClicked: root.continueClicked()
            }
        }
    }
}
