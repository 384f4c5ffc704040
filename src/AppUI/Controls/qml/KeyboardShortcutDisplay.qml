// A shortcut as a row of key caps from its display strings ("⌘", "⇧", "K"), optionally joined
// by plus signs; every cap shares one highlighted and one pressed flag.
import QtQuick
import Vorela.AppUI.Controls
import Vorela.DesignKit

Row {
    id: root

    property var keys: []
    property real keySize: 32
    property bool highlighted: false
    property bool pressed: false
    property bool showSeparator: true
    property string style: "solid"

    spacing: 0.2 * keySize
    Accessible.role: Accessible.StaticText
    Accessible.name: keys.join(" + ")

    Repeater {
        model: root.keys
        Row {
            required property string modelData
            required property int index
            spacing: root.spacing
            VRLSymbol {
                objectName: "separator"
                anchors.verticalCenter: parent.verticalCenter
                visible: index > 0 && root.showSeparator
                name: "plus"
                font.pixelSize: 0.5 * root.keySize
                font.bold: true
                color: VRLColor.textPrimary
            }
            KeyboardKeyView {
                objectName: "key"
                anchors.verticalCenter: parent.verticalCenter
                keyData: KeyboardKeys.keyData(modelData)
                keySize: root.keySize
                gap: 0
                isHighlighted: root.highlighted
                isPressed: root.pressed
                style: root.style
            }
        }
    }
}
