// The dictation keys held down and let go again, on a strip of the keyboard's bottom row: one key
// between its neighbours, or each key of a combination.
import QtQuick
import Vorela.AppUI.Controls
import Vorela.DesignKit

Rectangle {
    id: root

    property real duration: 2.4
    property real time: 0
    // The caps of the keys this session holds to dictate.
    property var keys: ["Right Ctrl"]
    // Down for the middle half of each run.
    readonly property bool held: time > 0.5 && time < 1.7
    readonly property bool oneKey: keys.length === 1

    implicitWidth: 448
    implicitHeight: 280
    color: VRLColor.surface_10_60

    Row {
        anchors.centerIn: parent
        spacing: 10
        KeyboardKeyView {
            visible: root.oneKey
            keyData: KeyboardKeys.keyData("Alt")
            keySize: 72
            style: "keycap"
            opacity: 0.5
        }
        Repeater {
            model: root.keys
            KeyboardKeyView {
                required property string modelData
                objectName: "heldKey"
                keyData: KeyboardKeys.keyData(modelData)
                keySize: 72
                style: "keycap"
                isHighlighted: true
                isPressed: root.held
            }
        }
        KeyboardKeyView {
            visible: root.oneKey
            keyData: KeyboardKeys.keyData("←")
            keySize: 72
            style: "keycap"
            opacity: 0.5
        }
    }
}
