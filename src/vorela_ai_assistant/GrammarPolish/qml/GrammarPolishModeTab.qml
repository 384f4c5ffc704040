// A mode tab: the mode's title, semibold in the primary colour when selected; the hover fill
// only on an enabled tab that is not selected.
import QtQuick
import QtQuick.Controls
import Vorela.DesignKit
import Vorela.GrammarPolish

AbstractButton {
    id: root

    property bool selected: false
    readonly property bool isHovered: hover.hovered

    focusPolicy: Qt.NoFocus
    hoverEnabled: false
    leftPadding: 8
    rightPadding: 8
    topPadding: 4
    bottomPadding: 4
    Accessible.role: Accessible.PageTab
    Accessible.name: text
    Accessible.selected: selected

    HoverHandler { id: hover }

    background: Rectangle {
        radius: 8
        color: !root.selected && root.enabled && root.isHovered ? GrammarPolishColor.hoverFill : "transparent"
        Behavior on color { ColorAnimation { duration: 60; easing.type: Easing.InOutQuad } }
    }
    contentItem: Text {
        text: root.text
        textFormat: Text.PlainText
        font.pixelSize: 12
        font.weight: root.selected ? Font.DemiBold : Font.Medium
        color: !root.enabled ? Qt.rgba(VRLColor.textTertiary.r, VRLColor.textTertiary.g, VRLColor.textTertiary.b, VRLColor.textTertiary.a * 0.4)
            : ((root.selected || root.isHovered) ? VRLColor.textPrimary : VRLColor.textTertiary)
        Accessible.ignored: true
    }
}
