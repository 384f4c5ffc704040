// One dot of the intro's pager: a wide capsule for the shown slide, a small one otherwise that
// grows under the pointer. A click anywhere in its padded area shows its slide.
import QtQuick
import Vorela.DesignKit
import Vorela.OnboardingFlow

OnboardingPlainButton {
    id: root

    property bool isCurrent: false
    // The slide's place (from 1) and title: five dots of one name tell a listener nothing.
    property int number: 0
    property string slideTitle
    signal activate()

    implicitWidth: capsule.width
    implicitHeight: 18
    focusRingRadius: height / 2
    text: OnboardingStrings.format("onboarding.intro.pager.slide %d %@", [String(number), slideTitle])
    Accessible.selectable: true
    Accessible.selected: isCurrent
    onClicked: root.activate()

    contentItem: Item {
        implicitWidth: capsule.width
        implicitHeight: 18
        Rectangle {
            id: capsule
            objectName: "capsule"
            anchors.centerIn: parent
            width: root.isCurrent ? 20 : 6
            height: 6
            radius: 3
            scale: !root.isCurrent && root.hovered ? 1.35 : 1
            color: root.isCurrent ? VRLColor.textPrimary : (root.hovered ? VRLColor.textSecondary : VRLColor.textTertiary)
            Behavior on width {
                NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
            }
            Behavior on scale {
                NumberAnimation { duration: 150; easing.type: Easing.InOutQuad }
            }
        }
    }
}
