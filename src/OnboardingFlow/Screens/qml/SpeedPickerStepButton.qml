// The minus or plus button of the speed picker: a click (or Space or Enter) is one step; a press
// of the pointer starts the repeats and its end (release, or the pointer moving more than 10
// points) stops them.
import QtQuick
import Vorela.DesignKit
import Vorela.OnboardingFlow

OnboardingPlainButton {
    id: root

    property string symbol
    property string accessibilityKey
    property bool isEnabled: true

    signal stepped()
    signal holdStarted()
    signal holdEnded()

    enabled: isEnabled
    opacity: isEnabled ? 1.0 : 0.4
    text: OnboardingStrings.text(accessibilityKey)
    // The keys' press; the pointer's is the area's below.
    onClicked: root.stepped()

    contentItem: Rectangle {
        implicitWidth: 40
        implicitHeight: 40
        radius: 8
        color: VRLColor.surface_w_60

        VRLSymbol {
            anchors.centerIn: parent
            name: root.symbol
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: VRLColor.textPrimary
        }
    }
    MouseArea {
        id: area
        objectName: "pressArea"
        anchors.fill: parent
        property point pressedAt
        property bool holding: false

        function endHold() {
            if (!holding)
                return;
            holding = false;
            root.holdEnded();
        }

        onPressed: mouse => {
            pressedAt = Qt.point(mouse.x, mouse.y);
            holding = true;
            root.holdStarted();
        }
        onPositionChanged: mouse => {
            if (Math.hypot(mouse.x - pressedAt.x, mouse.y - pressedAt.y) > 10)
                endHold();
        }
        onReleased: endHold()
        onCanceled: endHold()
        onClicked: root.stepped()
        // Disabled at a limit mid-press: the press ends with it.
        onEnabledChanged: if (!enabled) endHold()
    }
}
