// A voice's round picture over its coloured initial; the initial alone while the picture loads,
// fails, or there is none. `voice` is a voice map (id, name, avatarURL, ...) or null.
import QtQuick
import Vorela.AppUI
import Vorela.DesignKit

Item {
    id: root

    property var voice: null
    property real size: 32
    property real fontSize: 14

    readonly property var voiceName: voice ? voice.name : null
    readonly property url pictureSource: voice ? AppUIViews.remoteImageSource(voice.avatarURL) : ""

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Rectangle {
        id: fallback
        objectName: "fallback"
        anchors.fill: parent
        radius: width / 2
        visible: !(picture.item && picture.item.ready)
        readonly property color base: AppUIViews.avatarColor(root.voiceName)
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.lighter(fallback.base, 1.15) }
            GradientStop { position: 1; color: fallback.base }
        }

        Text {
            objectName: "initial"
            anchors.centerIn: parent
            text: AppUIViews.avatarInitial(root.voiceName)
            textFormat: Text.PlainText
            font.pixelSize: root.fontSize
            font.weight: Font.DemiBold
            color: "white"
        }
    }

    // Made only for an address that may load: most voices have none.
    Loader {
        id: picture
        objectName: "picture"
        anchors.fill: parent
        active: root.pictureSource.toString() !== ""
        sourceComponent: RemotePicture { source: root.pictureSource }
    }
}
