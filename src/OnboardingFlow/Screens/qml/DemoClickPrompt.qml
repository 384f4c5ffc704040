// The highlighted box in a simulated field that says where to click. It bounces while it asks
// for attention and neither the pointer nor the keyboard is on it; a click runs `tapped`.
import QtQuick
import Vorela.DesignKit
import Vorela.OnboardingFlow

OnboardingPlainButton {
    id: root

    property string textKey
    property bool isWiggling: false
    property bool fillsHeight: false
    property DemoHintAnchorKey hintAnchors: null
    readonly property bool isHovered: hovered
    readonly property bool isAttended: isHovered || visualFocus
    property real bounceOffset: 0
    signal tapped()

    text: OnboardingStrings.text(textKey)
    focusRingRadius: 12
    onClicked: root.tapped()

    function setBouncing(bouncing) {
        bounce.stop();
        settle.stop();
        if (bouncing) {
            bounceOffset = 0;
            bounce.start();
        } else {
            settle.start();
        }
    }

    // The anchors the box is published in; it follows `hintAnchors`.
    property DemoHintAnchorKey publishedTo: null
    function republish() {
        if (publishedTo)
            publishedTo.withdraw("clickBox", box);
        publishedTo = hintAnchors;
        if (hintAnchors)
            hintAnchors.publish("clickBox", box);
    }

    Component.onCompleted: {
        setBouncing(isWiggling && !isAttended);
        republish();
    }
    Component.onDestruction: if (publishedTo) publishedTo.withdraw("clickBox", box)
    onHintAnchorsChanged: republish()
    onIsWigglingChanged: setBouncing(isWiggling && !isAttended)
    onIsAttendedChanged: setBouncing(isAttended ? false : isWiggling)

    // Twelve springy runs up and back; at the end the box rests at its raised offset.
    SequentialAnimation {
        id: bounce
        loops: 6
        NumberAnimation {
            target: root; property: "bounceOffset"; to: -6; duration: 400
            easing.type: Easing.Bezier; easing.bezierCurve: [0.34, 1.4, 0.64, 1.0, 1, 1]
        }
        NumberAnimation {
            target: root; property: "bounceOffset"; to: 0; duration: 400
            easing.type: Easing.Bezier; easing.bezierCurve: [0.34, 1.4, 0.64, 1.0, 1, 1]
        }
        onFinished: root.bounceOffset = -6
    }
    NumberAnimation {
        id: settle
        target: root; property: "bounceOffset"; to: 0; duration: 200; easing.type: Easing.InOutQuad
    }

    contentItem: Item {
        implicitWidth: label.implicitWidth + 32
        implicitHeight: label.implicitHeight + 32

        Rectangle {
            id: box
            objectName: "clickBox"
            width: parent.width
            height: root.fillsHeight ? parent.height : parent.implicitHeight
            y: root.bounceOffset
            radius: 12
            color: VRLColor.commonElectricBackground
            border.width: 1
            border.color: root.isHovered ? VRLColor.commonElectricSecondary : VRLColor.commonElectricTiny
            Behavior on border.color {
                ColorAnimation { duration: 150; easing.type: Easing.InOutQuad }
            }

            Text {
                id: label
                objectName: "clickPromptLabel"
                anchors.fill: parent
                anchors.margins: 16
                text: root.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: 16
                font.weight: Font.Medium
                font.letterSpacing: -0.32
                color: VRLColor.textPrimary
            }

            HoverHandler {
                cursorShape: Qt.PointingHandCursor
            }
        }
    }
}
