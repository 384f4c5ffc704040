// The 20-point round cancel or accept button of hands-free dictation.
import QtQuick
import Vorela.DesignKit

Item {
    id: root
    property string iconType: "cancel"
    property color foregroundColor: VRLColor.commonAlwaysWhite
    readonly property alias isHovering: hover.hovered
    signal clicked()

    width: 20
    height: 20
    Accessible.role: Accessible.Button
    Accessible.onPressAction: root.clicked()

    Rectangle {
        objectName: "circle"
        anchors.fill: parent
        radius: 10
        color: root.iconType === "accept" ? (hover.hovered ? VRLColor.electric30p : VRLColor.electric30)
                                          : (hover.hovered ? VRLColor.gray60 : VRLColor.gray50)
        Behavior on color { ColorAnimation { duration: 80; easing.type: Easing.InOutQuad } }
    }
    PillIcon {
        anchors.fill: parent
        name: root.iconType === "accept" ? "icon.dictation.accept" : "icon.dictation.cancel"
        color: root.foregroundColor
    }
    HoverHandler { id: hover }
    TapHandler { onTapped: root.clicked() }
}
