// The white capsule face of a permission card's buttons; lighter while hovered.
import QtQuick
import Vorela.DesignKit

Rectangle {
    id: root

    property string title
    property bool isHovered: false

    implicitHeight: 40
    radius: height / 2
    color: Qt.rgba(VRLColor.commonAlwaysWhite.r, VRLColor.commonAlwaysWhite.g, VRLColor.commonAlwaysWhite.b,
                   isHovered ? 0.88 : 1.0)
    Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.InOutQuad } }

    Rectangle {
        // Shadow below the capsule.
        z: -1
        anchors.fill: parent
        anchors.topMargin: 6
        anchors.bottomMargin: -6
        radius: parent.radius
        color: Qt.rgba(0, 0, 0, 0.1)
    }
    Text {
        anchors.centerIn: parent
        width: parent.width - 32
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        text: root.title
        textFormat: Text.PlainText
        font.pixelSize: 14
        font.weight: Font.DemiBold
        color: VRLColor.commonAlwaysBlack
    }
}
