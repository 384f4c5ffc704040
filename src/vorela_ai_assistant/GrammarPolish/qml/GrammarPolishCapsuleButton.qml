// The card's action buttons: a capsule (text) or a circle (icon only), primary (accent fill,
// darkened only while pressed) or secondary (chip fill, hover fill when hovered or pressed).
// Drawn at half opacity and inert when disabled. Never takes the keyboard focus.
import QtQuick
import QtQuick.Controls
import Vorela.DesignKit
import Vorela.GrammarPolish

AbstractButton {
    id: root

    property bool primary: false
    property bool iconOnly: false
    // Icon only: a symbol name of the kit's table; else the label text.
    property string symbol
    property int symbolPixelSize: 13
    property bool symbolBold: false
    readonly property bool isHovered: hover.hovered && enabled

    focusPolicy: Qt.NoFocus
    hoverEnabled: false
    opacity: enabled ? 1 : 0.5
    implicitWidth: iconOnly ? 24 : Math.max(24, label.implicitWidth + 16)
    implicitHeight: 24
    Accessible.role: Accessible.Button
    Accessible.name: text
    // A hidden button is no control a screen reader may offer.
    Accessible.ignored: !visible

    HoverHandler { id: hover }

    readonly property color foreground: primary ? VRLColor.commonAlwaysWhite
        : (iconOnly && !isHovered ? VRLColor.textSecondary : VRLColor.textPrimary)

    background: Item {
        Rectangle {
            id: fill
            anchors.fill: parent
            radius: height / 2
            color: root.primary ? VRLColor.commonElectricPrimary
                : ((root.isHovered || root.pressed) ? GrammarPolishColor.chipFillHover : GrammarPolishColor.chipFill)
            Behavior on color { ColorAnimation { duration: 140; easing.type: Easing.InOutQuad } }
        }
        Rectangle {
            objectName: "pressTint"
            anchors.fill: parent
            radius: height / 2
            color: root.primary ? VRLColor.commonAlwaysBlack : VRLColor.textPrimary
            opacity: root.pressed ? (root.primary ? 0.16 : 0.08) : 0
            Behavior on opacity { NumberAnimation { duration: 80; easing.type: Easing.InOutQuad } }
        }
    }
    contentItem: Item {
        implicitWidth: root.iconOnly ? 24 : label.implicitWidth
        implicitHeight: 24
        Text {
            id: label
            anchors.centerIn: parent
            visible: !root.iconOnly
            text: root.text
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: Font.Medium
            color: root.foreground
            Accessible.ignored: true
        }
        VRLSymbol {
            id: glyph
            anchors.centerIn: parent
            visible: root.iconOnly
            name: root.symbol
            font.pixelSize: root.symbolPixelSize
            font.bold: root.symbolBold
            color: root.foreground
            Behavior on name {
                // The symbol's replacement is a cross-fade.
                SequentialAnimation {
                    NumberAnimation { target: glyph; property: "opacity"; to: 0; duration: 90 }
                    PropertyAction {}
                    NumberAnimation { target: glyph; property: "opacity"; to: 1; duration: 90 }
                }
            }
        }
    }
}
