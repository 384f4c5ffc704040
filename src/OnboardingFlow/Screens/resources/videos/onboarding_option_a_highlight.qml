// The read-aloud keys pressed together, again and again: Alt, then A, a glow while both are down.
import QtQuick

Item {
    id: root

    property real duration: 2.4
    property real time: 0
    readonly property real phase: time % duration
    readonly property bool altDown: phase > 0.4 && phase < 1.7
    readonly property bool aDown: phase > 0.7 && phase < 1.5

    implicitWidth: 900
    implicitHeight: 562

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: "#2b3a8f" }
            GradientStop { position: 1; color: "#101736" }
        }
    }

    Row {
        anchors.centerIn: parent
        spacing: 60
        Repeater {
            model: [{label: "Alt", down: root.altDown, wide: true}, {label: "A", down: root.aDown, wide: false}]
            Rectangle {
                required property var modelData
                width: modelData.wide ? 300 : 220
                height: 220
                radius: 36
                y: modelData.down ? 12 : 0
                color: modelData.down ? "#dfe6ff" : "#f7f7f9"
                border.width: modelData.down ? 8 : 0
                border.color: "#5b7cff"
                Text {
                    anchors.centerIn: parent
                    text: parent.modelData.label
                    font.pixelSize: 96
                    font.weight: Font.DemiBold
                    color: "#1c1d22"
                }
            }
        }
    }
}
