// Explains the read-aloud shortcut: a text naming this session's keys and a short looping scene
// of them, or, where no key reads here, the command to bind in their place.
import QtQuick
import Vorela.DesignKit
import Vorela.OnboardingFlow

Item {
    id: root

    // The content's width; the card is 24 wider.
    property real contentWidth: 264
    // The caps of the read shortcut's keys in this session.
    property var keys: []
    // Where no key reads here: what to bind in the desktop instead.
    property string bindText: ""
    readonly property int videoHeight: Math.round(contentWidth * 562 / 900)

    objectName: "keyboardHintPopover"
    implicitWidth: contentWidth + 24
    implicitHeight: column.implicitHeight + 24

    VRLGlow {
        x: 0
        y: 4
        width: parent.width
        height: parent.height
        glowRadius: 10
        cornerRadius: 16 + glowRadius
        color: Qt.rgba(0, 0, 0, 0.18)
    }
    Rectangle {
        anchors.fill: parent
        radius: 16
        color: VRLColor.surface_0_100
        border.width: 0.7
        border.color: VRLColor.borderPrimary
    }
    Column {
        id: column
        x: 12
        y: 12
        spacing: 12
        Text {
            width: root.contentWidth
            wrapMode: Text.Wrap
            objectName: "hintText"
            text: root.bindText.length > 0 ? root.bindText
                : OnboardingStrings.text("onboarding.listeningDemo.idle.keyboardHint")
                    .replace("%@", Array.from(root.keys).join(" + "))
            textFormat: Text.PlainText
            font.pixelSize: 16
            font.weight: Font.Medium
            font.letterSpacing: -0.32
            color: VRLColor.textPrimary
        }
        OnboardingVideoView {
            objectName: "hintVideo"
            visible: root.bindText.length === 0
            width: root.contentWidth
            height: root.videoHeight
            resourceName: "onboarding_option_a_highlight"
            cornerRadius: 12
        }
    }
}
