// A voice's picture on the audio-reactive blob: the remote picture when it loads, the initials
// otherwise, and the play or pause badge at the bottom right.
import QtQuick
import Vorela.AppUI
import Vorela.AppUI.Controls
import Vorela.DesignKit
import Vorela.OnboardingFlow

Item {
    id: root

    property var avatarURL
    property string voiceName
    property bool isSelected: false
    property bool isPlaying: false
    property AudioMeter meter: AudioMeters.shared
    property real avatarSize: 92
    readonly property url pictureSource: AppUIViews.remoteImageSource(avatarURL)
    readonly property bool showsPicture: picture.item ? picture.item.ready : false

    implicitWidth: avatarSize
    implicitHeight: avatarSize
    Accessible.ignored: true

    BlobView {
        objectName: "blob"
        anchors.fill: parent
        isActive: root.isSelected
        powerType: "average"
        powerEasing: "linear"
        powerToScaleRatio: root.isPlaying ? 0.25 : 0
        meter: root.meter
        background: Rectangle {
            anchors.fill: parent
            color: root.isSelected ? VRLColor.commonElectricPrimary : VRLColor.surface_0_80
        }
        foreground: Item {
            anchors.fill: parent
            clip: true
            Loader {
                id: picture
                objectName: "picture"
                anchors.fill: parent
                scale: 1.2
                active: root.pictureSource.toString() !== ""
                sourceComponent: RemotePicture { source: root.pictureSource }
            }
            Text {
                objectName: "initials"
                anchors.centerIn: parent
                visible: !root.showsPicture
                text: OnboardingVoiceText.initials(root.voiceName)
                textFormat: Text.PlainText
                font.pixelSize: 28
                font.weight: Font.DemiBold
                color: VRLColor.textSecondary
            }
        }
    }

    Rectangle {
        objectName: "playBadge"
        width: 28
        height: 28
        radius: 14
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        color: VRLAppearance.dark ? VRLColor.commonAlwaysWhite : VRLColor.commonAlwaysBlack
        Accessible.ignored: true
        readonly property color symbolColor: VRLAppearance.dark ? VRLColor.commonAlwaysBlack : VRLColor.commonAlwaysWhite
        VRLSymbol {
            objectName: "playSymbol"
            anchors.centerIn: parent
            visible: !root.isPlaying
            name: "play.fill"
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: parent.symbolColor
        }
        // Drawn: the UI font has no pause glyph.
        Row {
            objectName: "pauseSymbol"
            anchors.centerIn: parent
            visible: root.isPlaying
            spacing: 3
            Repeater {
                model: 2
                Rectangle { width: 3; height: 10; radius: 1; color: parent.parent.symbolColor }
            }
        }
    }
}
