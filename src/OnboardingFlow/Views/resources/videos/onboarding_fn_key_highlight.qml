// The dictation key held down and let go again, on a strip of the keyboard's bottom row.
import QtQuick
import Vorela.AppUI.Controls
import Vorela.DesignKit

Rectangle {
    id: root

    property real duration: 2.4
    property real time: 0
    // Down for the middle half of each run.
    readonly property bool held: time > 0.5 && time < 1.7

    implicitWidth: 448
    implicitHeight: 280
    color: VRLColor.surface_10_60

    Row {
        anchors.centerIn: parent
        spacing: 10
        KeyboardKeyView {
            keyData: KeyboardKeys.keyData("Alt")
            keySize: 72
            style: "keycap"
            opacity: 0.5
        }
        KeyboardKeyView {
            keyData: KeyboardKeys.keyData("Right Ctrl")
            keySize: 72
            style: "keycap"
            isHighlighted: true
            isPressed: root.held
        }
        KeyboardKeyView {
            keyData: KeyboardKeys.keyData("←")
            keySize: 72
            style: "keycap"
            opacity: 0.5
        }
    }
}
