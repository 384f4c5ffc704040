// The drawn demo behind the intro slides: a window of another application whose text is either
// typed in from a dictation pill (`listens` false) or read aloud word by word with the mini
// player's bars (`listens` true). Everything follows `time`, so the scene can be stepped,
// looped or stopped on its last frame.
import QtQuick
import Vorela.DesignKit

Item {
    id: root

    property real duration: 6
    property real time: 0
    property bool listens: false
    property string appTitle
    property string message
    readonly property var words: message.split(" ")
    readonly property real progress: Math.max(0, Math.min(1, (time - 0.6) / Math.max(0.1, duration - 1.6)))

    implicitWidth: 550
    implicitHeight: 360

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: "#2b3a8f" }
            GradientStop { position: 1; color: "#101736" }
        }
    }
    Rectangle {
        objectName: "appWindow"
        x: 55; y: 40
        width: 440; height: 220
        radius: 14
        color: "#f7f7f9"
        Rectangle {
            width: parent.width; height: 34
            radius: 14
            color: "#e6e7ec"
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 14; color: "#e6e7ec" }
            Row {
                x: 14; anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                Repeater {
                    model: ["#c4c6cf", "#c4c6cf", "#c4c6cf"]
                    Rectangle { required property string modelData; width: 10; height: 10; radius: 5; color: modelData }
                }
            }
            Text {
                anchors.centerIn: parent
                text: root.appTitle
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.weight: Font.Medium
                color: "#5a5d6b"
            }
        }
        Flow {
            x: 24; y: 54
            width: parent.width - 48
            spacing: 5
            Repeater {
                model: root.words.length
                delegate: Rectangle {
                    required property int index
                    readonly property real share: (index + 1) / root.words.length
                    readonly property bool reached: root.progress >= share
                    readonly property bool current: root.listens && reached
                        && root.progress < share + 1 / root.words.length
                    width: word.implicitWidth + 4
                    height: word.implicitHeight + 2
                    radius: 4
                    color: current ? "#5666f0" : "transparent"
                    opacity: root.listens || reached ? 1 : 0
                    Text {
                        id: word
                        anchors.centerIn: parent
                        text: root.words[parent.index]
                        textFormat: Text.PlainText
                        font.pixelSize: 17
                        color: parent.current ? "white" : (root.listens && !parent.reached ? "#8d909c" : "#1c1d22")
                    }
                }
            }
        }
    }
    // The dictation pill, or the mini player while reading.
    Rectangle {
        objectName: "pill"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 290
        width: root.listens ? 150 : 110
        height: 40
        radius: 20
        color: "black"
        border.width: 1.5
        border.color: Qt.rgba(1, 1, 1, 0.25)
        opacity: Math.min(1, root.time / 0.4)
        Row {
            anchors.centerIn: parent
            spacing: 4
            Repeater {
                model: root.listens ? 5 : 9
                delegate: Rectangle {
                    required property int index
                    readonly property real level: 0.5 + 0.5 * Math.sin(index * 0.9 + root.time * 7)
                    anchors.verticalCenter: parent.verticalCenter
                    width: 4
                    height: Math.max(3, (root.progress > 0 && root.progress < 1 ? level : 0.3) * 22)
                    radius: 2
                    color: "white"
                }
            }
        }
    }
}
