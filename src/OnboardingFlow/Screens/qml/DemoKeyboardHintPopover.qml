// A floating card: an optional title and a looping picture of the keys to hold, or, where no key
// dictates in this session, the command to bind in their place. No arrow; the screen places it.
import QtQuick
import Vorela.DesignKit
import Vorela.OnboardingFlow

Item {
    id: root

    property string titleKey
    // The caps of the keys this session holds to dictate; the picture's own without any.
    property var keys: []
    // Where no key dictates here: what to bind in the desktop instead.
    property string bindText: ""
    property real videoWidth: 224
    property real videoHeight: 140

    implicitWidth: column.implicitWidth + 24
    implicitHeight: column.implicitHeight + 24

    VRLGlow {
        x: 0
        y: 4
        width: parent.width
        height: parent.height
        glowRadius: 8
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
            objectName: "popoverTitle"
            visible: root.titleKey.length > 0 || root.bindText.length > 0
            width: Math.min(implicitWidth, root.videoWidth)
            text: root.bindText.length > 0 ? root.bindText : OnboardingStrings.text(root.titleKey)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 16
            font.weight: Font.Medium
            font.letterSpacing: -0.32
            color: VRLColor.textPrimary
        }
        OnboardingVideoView {
            id: video
            objectName: "popoverVideo"
            visible: root.bindText.length === 0
            width: root.videoWidth
            height: root.videoHeight
            resourceName: "onboarding_fn_key_highlight"
            cornerRadius: 12
        }
    }
    Binding {
        target: video.scene
        when: video.scene !== null && root.keys.length > 0
        property: "keys"
        value: root.keys
    }
}
