// A voice's round picture: what the avatar provider already holds for the voice, else the first
// character of its name over a tinted circle ("?" without a voice). On screen, and again whenever
// its voice or picture address changes, it tells the owner through avatarVisible, so the owner
// fetches a missing picture and raises the revision, which asks the provider again.
import QtQuick
import Vorela.TextToSpeechFlow

Item {
    id: root

    // A voice map (id, name, avatarURL, ...) or null.
    property var voice: null
    // The settings state whose avatar provider holds the pictures.
    property QtObject avatarProvider: null
    property int avatarRevision: 0
    property real size: 30

    signal avatarVisible(var voice)

    readonly property string loadKey: (voice ? voice.id : "") + "|" + (voice && voice.avatarURL ? voice.avatarURL : "")
    readonly property color accent: "#0A84FF"
    readonly property string initial: {
        if (!voice)
            return "?"
        const name = voice.name || ""
        return name.length > 0 ? String.fromCodePoint(name.codePointAt(0)) : ""
    }

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size
    Accessible.ignored: true

    function announce() {
        if (voice)
            avatarVisible(voice)
    }
    Component.onCompleted: announce()
    onLoadKeyChanged: announce()

    Rectangle {
        objectName: "tts.voiceAvatar.placeholder"
        anchors.fill: parent
        radius: width / 2
        visible: !picture.hasPicture
        color: Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.18)
        Text {
            objectName: "tts.voiceAvatar.initial"
            anchors.centerIn: parent
            text: root.initial
            textFormat: Text.PlainText
            font.pixelSize: root.size * 0.42
            font.weight: Font.DemiBold
            color: root.accent
        }
    }

    VoiceAvatarPicture {
        id: picture
        objectName: "tts.voiceAvatar.picture"
        anchors.fill: parent
        visible: hasPicture
        avatarProvider: root.avatarProvider
        avatarRevision: root.avatarRevision
        voiceId: root.voice ? root.voice.id : ""
    }
}
