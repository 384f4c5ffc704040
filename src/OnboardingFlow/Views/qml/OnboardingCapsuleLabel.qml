// The footer's capsule: primary (electric, white text) or secondary (surface, primary text);
// disabled, either kind is a grey capsule without shadow.
import QtQuick
import Vorela.DesignKit

Item {
    id: root

    property string text
    property bool primary: false
    property bool active: true

    implicitWidth: label.implicitWidth + 32
    implicitHeight: label.implicitHeight + 24

    VRLGlow {
        objectName: "capsuleShadow"
        x: 0
        y: 6
        width: root.width
        height: root.height
        glowRadius: root.primary ? 18 : 16
        cornerRadius: height / 2 + glowRadius
        color: root.active ? Qt.rgba(0, 0, 0, 0.1) : "transparent"
        visible: root.active
    }
    Rectangle {
        objectName: "capsule"
        anchors.fill: parent
        radius: height / 2
        color: {
            if (!root.active)
                return VRLAppearance.dark ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(0, 0, 0, 0.06);
            if (root.primary)
                return VRLColor.commonElectricPrimary;
            const c = VRLColor.surface_w_100;
            return Qt.rgba(c.r, c.g, c.b, 0.7);
        }
    }
    Text {
        id: label
        objectName: "capsuleText"
        anchors.centerIn: parent
        text: root.text
        textFormat: Text.PlainText
        font.pixelSize: 16
        font.weight: Font.DemiBold
        color: !root.active ? VRLColor.textSecondary : (root.primary ? VRLColor.commonAlwaysWhite : VRLColor.textPrimary)
    }
}
