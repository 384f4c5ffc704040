// A tooltip's link: underlined white text, dimmed while the pointer is over it.
import QtQuick
import Vorela.DesignKit

Item {
    id: root
    property alias text: label.text
    property alias hovered: hover.hovered
    property color restColor: VRLColor.commonAlwaysWhite
    property real hoverOpacity: 0.75
    property bool underlined: true
    signal clicked()

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight
    Accessible.role: Accessible.Button
    Accessible.name: label.text
    Accessible.onPressAction: root.clicked()

    TooltipText {
        id: label
        baseStyle: VRLTextStyle.size3Regular
        color: root.restColor
        opacity: hover.hovered ? root.hoverOpacity : 1
        underlined: root.underlined
        Behavior on opacity { NumberAnimation { duration: 80; easing.type: Easing.InOutQuad } }
    }
    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
    TapHandler { onTapped: root.clicked() }
}
