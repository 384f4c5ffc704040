// A capsule button of the banner card; its background eases to the hover colour.
import QtQuick
import Vorela.AppUI.Controls
import Vorela.DesignKit

Rectangle {
    id: button

    property string label
    property color textColor
    property color restColor
    property color hoverColor
    readonly property bool isHovering: hover.hovered
    signal clicked()

    width: text.implicitWidth + 24
    height: text.implicitHeight + 12
    radius: height / 2
    color: isHovering ? hoverColor : restColor
    Behavior on color {
        ColorAnimation { duration: 150; easing.type: Easing.Bezier; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1] }
    }
    Accessible.role: Accessible.Button
    Accessible.ignored: !visible
    Accessible.name: label
    Accessible.onPressAction: button.clicked()

    VRLText {
        id: text
        x: 12
        y: 6
        text: button.label
        textStyle: VRLTextStyle.size1Semibold
        color: button.textColor
    }
    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
    TapHandler { onTapped: button.clicked() }
}
