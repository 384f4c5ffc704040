// The whole keyboard in the solid look; keys in `highlightedKeys` / `pressedKeys` (key id
// names) are coloured. The up and down arrows stack between the left and right ones.
import QtQuick
import Vorela.AppUI.Controls
import Vorela.DesignKit

Rectangle {
    id: root

    property var highlightedKeys: []
    property var pressedKeys: []
    property real keySize: 32
    property real gap: 4

    implicitWidth: rows.implicitWidth + 4 * gap
    implicitHeight: rows.implicitHeight + 4 * gap
    width: implicitWidth
    height: implicitHeight
    radius: 0.3 * keySize
    clip: true
    color: Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, 0.08)
    Accessible.role: Accessible.Grouping
    Accessible.name: "Keyboard"

    function keyFor(row, id) {
        for (const key of row)
            if (key.keyID === id)
                return key;
        return null;
    }

    Column {
        id: rows
        anchors.centerIn: parent
        spacing: root.gap
        Repeater {
            model: KeyboardKeys.rows
            Row {
                id: row
                required property var modelData
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: root.gap
                Repeater {
                    model: row.modelData
                    Item {
                        id: slot
                        required property var modelData
                        readonly property string keyID: modelData.keyID
                        readonly property bool stacked: keyID === "arrowUp" || keyID === "arrowDown"
                        visible: !stacked
                        anchors.verticalCenter: parent.verticalCenter
                        width: stacked ? 0 : content.width
                        height: stacked ? 0 : content.height
                        Row {
                            id: content
                            spacing: root.gap
                            KeyboardKeyView {
                                objectName: slot.keyID
                                anchors.verticalCenter: parent.verticalCenter
                                keyData: slot.modelData
                                keySize: root.keySize
                                gap: root.gap
                                isHighlighted: root.highlightedKeys.indexOf(slot.keyID) >= 0
                                isPressed: root.pressedKeys.indexOf(slot.keyID) >= 0
                            }
                            Column {
                                visible: slot.keyID === "arrowLeft"
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: root.gap
                                Repeater {
                                    model: slot.keyID === "arrowLeft"
                                           ? ["arrowUp", "arrowDown"].map(id => root.keyFor(row.modelData, id)).filter(k => k !== null)
                                           : []
                                    KeyboardKeyView {
                                        required property var modelData
                                        objectName: modelData.keyID
                                        keyData: modelData
                                        keySize: root.keySize
                                        gap: root.gap
                                        isHighlighted: root.highlightedKeys.indexOf(modelData.keyID) >= 0
                                        isPressed: root.pressedKeys.indexOf(modelData.keyID) >= 0
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
