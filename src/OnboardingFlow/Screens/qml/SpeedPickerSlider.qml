// The speed picker's vertical slider: a track with nine tick marks, a fill from the bottom and a
// thumb on the fill. The pointer's place sets the position (a click jumps there). One element for
// screen readers, adjusted in steps of 0.04 or set to a percent; Tab reaches it and the arrow
// keys take the same steps.
import QtQuick
import Vorela.DesignKit
import Vorela.OnboardingFlow

Item {
    id: root

    property real progress: 0
    readonly property real fillHeight: Math.max(0, Math.min(height, height * progress))
    // What the accessibility bus reads and writes, in percent.
    property real value: Math.floor(progress * 100)
    readonly property real minimumValue: 0
    readonly property real maximumValue: 100
    readonly property real stepSize: 4

    signal dragChanged(real position)
    signal dragEnded()

    implicitWidth: 48
    implicitHeight: 280

    function adjust(delta) {
        root.dragChanged(Math.max(0, Math.min(1, root.progress + delta)));
        root.dragEnded();
    }

    // A value written over the bus moves the slider there, then the value follows the model again.
    onValueChanged: {
        if (Math.abs(value - Math.floor(progress * 100)) < 1)
            return;
        const target = Math.max(0, Math.min(100, value)) / 100;
        value = Qt.binding(() => Math.floor(root.progress * 100));
        root.dragChanged(target);
        root.dragEnded();
    }

    Accessible.role: Accessible.Slider
    Accessible.name: OnboardingStrings.text("onboarding.speedPicker.slider.label")
    Accessible.description: OnboardingStrings.format("onboarding.speedPicker.slider.value", [String(Math.floor(root.progress * 100))])
    Accessible.onIncreaseAction: root.adjust(0.04)
    Accessible.onDecreaseAction: root.adjust(-0.04)

    activeFocusOnTab: true
    Keys.onUpPressed: root.adjust(0.04)
    Keys.onRightPressed: root.adjust(0.04)
    Keys.onDownPressed: root.adjust(-0.04)
    Keys.onLeftPressed: root.adjust(-0.04)

    Item {
        anchors.fill: parent
        clip: !VRLGraphics.shaderEffects
        layer.enabled: VRLGraphics.shaderEffects
        layer.effect: VRLOpacityMask {
            maskSource: Rectangle { width: root.width; height: root.height; radius: 12 }
        }

        Rectangle {
            objectName: "track"
            anchors.fill: parent
            radius: 12
            color: VRLColor.surface_w_60
        }
        Repeater {
            model: 9
            Rectangle {
                required property int index
                width: index % 2 === 1 ? 32 : 20
                height: 2
                radius: 1
                x: (root.width - width) / 2
                y: (root.height - 224) / 2 + 16 + 24 * index - 1
                color: VRLColor.textTertiary
                opacity: 0.3
            }
        }
        // Its lower part runs past the bottom, so the mask gives the bottom corners their 12;
        // without the mask it ends at the bottom, on corners of its own.
        Rectangle {
            objectName: "fill"
            width: parent.width
            y: root.height - root.fillHeight
            height: root.fillHeight + (VRLGraphics.shaderEffects ? 12 : 0)
            radius: 8
            visible: root.fillHeight > 0
            color: VRLColor.commonElectricPrimary
        }
        Rectangle {
            objectName: "thumb"
            width: 36
            height: 6
            radius: 4
            x: (root.width - width) / 2
            y: root.height - height - Math.max(root.fillHeight - 10, 0)
            color: VRLColor.commonAlwaysWhite
        }
    }

    // Only the keyboard gives it the focus: the pointer's area takes none.
    OnboardingFocusRing {
        anchors.fill: parent
        shown: root.activeFocus
        cornerRadius: 12
    }

    MouseArea {
        objectName: "dragArea"
        anchors.fill: parent
        preventStealing: true
        function report(mouse) {
            root.dragChanged(Math.max(0, Math.min(1, 1 - mouse.y / root.height)));
        }
        onPressed: mouse => report(mouse)
        onPositionChanged: mouse => report(mouse)
        onReleased: root.dragEnded()
        onCanceled: root.dragEnded()
    }
}
