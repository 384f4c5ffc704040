// One voice of the voice step: its avatar over the name (with the seal when verified) and the
// subtitle. The whole card is the button; hovering another than the chosen one enlarges it.
import QtQuick
import Vorela.AppUI.Controls
import Vorela.DesignKit
import Vorela.OnboardingFlow

OnboardingPlainButton {
    id: root

    property var voice: ({})
    property bool isSelected: false
    property bool isPlaying: false
    property AudioMeter meter: AudioMeters.shared
    readonly property bool isHovered: hoverHandler.hovered
    readonly property bool hasSubtitle: voice.subtitle !== undefined && voice.subtitle !== null

    function accessibleLabel() {
        const parts = [voice.name || ""];
        if (hasSubtitle)
            parts.push(voice.subtitle);
        if (isSelected)
            parts.push(OnboardingStrings.text("onboarding.voicePicker.accessibility.selected"));
        if (isPlaying)
            parts.push(OnboardingStrings.text("onboarding.voicePicker.accessibility.playing"));
        return parts.filter(part => part.length > 0).join(", ");
    }

    text: voice.name || ""
    focusRingRadius: 16
    Accessible.name: accessibleLabel()
    Accessible.selectable: true
    Accessible.selected: isSelected

    scale: isHovered && !isSelected ? 1.05 : 1.0
    Behavior on scale {
        NumberAnimation { duration: 120; easing.type: Easing.InOutQuad }
    }

    HoverHandler {
        id: hoverHandler
        cursorShape: Qt.PointingHandCursor
    }

    contentItem: Item {
        implicitWidth: 120
        implicitHeight: 150

        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 12

            OnboardingVoiceAvatarView {
                objectName: "avatar"
                anchors.horizontalCenter: parent.horizontalCenter
                avatarURL: root.voice.avatarURL
                voiceName: root.voice.name || ""
                isSelected: root.isSelected
                isPlaying: root.isPlaying
                meter: root.meter
                avatarSize: 92
            }
            Item {
                width: 120
                height: 46
                Column {
                    anchors.centerIn: parent
                    spacing: 2
                    Row {
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 4
                        Text {
                            objectName: "name"
                            width: Math.min(implicitWidth, root.voice.isVerified ? 100 : 120)
                            text: root.voice.name || ""
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: 16
                            font.weight: Font.DemiBold
                            color: VRLColor.textPrimary
                        }
                        VRLSymbol {
                            objectName: "seal"
                            visible: root.voice.isVerified === true
                            anchors.verticalCenter: parent.verticalCenter
                            name: "checkmark.seal.fill"
                            font.pixelSize: 16
                            color: VRLColor.textPrimary
                        }
                    }
                    Text {
                        objectName: "subtitle"
                        visible: root.hasSubtitle
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: Math.min(implicitWidth, 120)
                        text: root.hasSubtitle ? root.voice.subtitle : ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: 14
                        color: VRLColor.textSecondary
                    }
                }
            }
        }
    }
}
