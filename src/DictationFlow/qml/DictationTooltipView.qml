// The instruction: optional text, one key cap per key name (names may repeat), optional text.
// The capsule keeps its full width; the space it claims in a layout is at most 300 points.
import QtQuick
import Vorela.DesignKit

Item {
    id: root
    property string prefix
    property var shortcutKeys: []
    property string suffix
    property color keyBackground: VRLColor.commonAlwaysWhite
    property color keyForeground: VRLColor.commonAlwaysBlack
    readonly property alias capsuleWidth: capsule.width

    implicitWidth: Math.min(capsule.width, 300)
    implicitHeight: capsule.height

    TooltipCapsule {
        id: capsule
        anchors.horizontalCenter: parent.horizontalCenter

        TooltipText { visible: root.prefix.length > 0; text: root.prefix; anchors.verticalCenter: parent.verticalCenter }
        Repeater {
            model: root.shortcutKeys
            Rectangle {
                objectName: "keyCap"
                required property string modelData
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(16, keyName.implicitWidth)
                height: Math.max(16, keyName.implicitHeight)
                radius: 4
                color: root.keyBackground
                Text {
                    id: keyName
                    anchors.centerIn: parent
                    text: parent.modelData
                    textFormat: Text.PlainText
                    font: Qt.font({ family: VRLTextStyle.size1Regular.font.family,
                                    pixelSize: VRLTextStyle.size1Regular.font.pixelSize,
                                    weight: VRLTextStyle.size1Regular.font.weight, letterSpacing: -0.19 })
                    color: root.keyForeground
                }
            }
        }
        TooltipText { visible: root.suffix.length > 0; text: root.suffix; anchors.verticalCenter: parent.verticalCenter }
    }
}
