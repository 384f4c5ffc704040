// One key cap drawn from a KeyboardKeys record, in the "solid" or "keycap" look.
import QtQuick
import Vorela.AppUI.Controls
import Vorela.DesignKit

Item {
    id: root

    property var keyData: ({})
    property real keySize: 32
    property real gap: 0
    property bool isHighlighted: false
    property bool isPressed: false
    property string style: "solid"

    readonly property bool keycap: style === "keycap"
    readonly property real k: keySize / 32
    readonly property real s: keySize / 40
    readonly property real capRadius: keycap ? 6 * k : 8 * s

    // A label that would touch its cap's edges ("Alt", "Right Ctrl") widens the cap to the label
    // and a margin each side instead of spilling over its neighbours; one that fits with its
    // margins keeps the unit width.
    readonly property real unitWidth: KeyboardKeys.extent(keySize, gap, keyData.widthUnits ?? 1)
    readonly property bool labelOverflows: keyData.layoutStyle !== "dualLabel"
                                           && symbol.implicitWidth + 0.2 * keySize > unitWidth
    width: labelOverflows ? Math.ceil(symbol.implicitWidth + 0.4 * keySize) : unitWidth
    height: KeyboardKeys.extent(keySize, gap, keyData.heightUnits ?? 1)

    Accessible.role: Accessible.StaticText
    Accessible.name: keyData.symbol || keyData.bottomLabel || keyData.topLabel || (keyData.keyID ?? "")

    // The pressed fill eases in and out; the highlight switches at once.
    property real pressedAmount: isPressed ? 1 : 0
    Behavior on pressedAmount {
        NumberAnimation { duration: 100; easing.type: Easing.Bezier; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1] }
    }

    // A glow of the blur radius around the cap, moved down: DropShadow's generated blur starts
    // far slower on a software renderer.
    VRLGlow {
        visible: root.keycap
        x: 0
        y: 5 * root.k
        width: root.width
        height: root.height
        glowRadius: 3.5 * root.k
        cornerRadius: root.capRadius + glowRadius
        color: Qt.rgba(0, 0, 0, 0.09)
    }

    Rectangle {
        id: cap
        objectName: "cap"
        anchors.fill: parent
        radius: root.capRadius
        readonly property color restColor: root.isHighlighted ? VRLColor.vorelaBlue
                                           : root.keycap ? "transparent" : VRLColor.textPrimary
        color: Qt.tint(restColor, Qt.rgba(pressedFill.r, pressedFill.g, pressedFill.b, root.pressedAmount))
        readonly property color pressedFill: VRLColor.commonElectricPrimary
        gradient: root.keycap && !root.isHighlighted && root.pressedAmount === 0 ? keycapGradient : null
        border.width: root.keycap && !root.isPressed && !root.isHighlighted ? 0.7 : 0
        border.color: Qt.rgba(211 / 255, 211 / 255, 211 / 255, 1)

        Gradient {
            id: keycapGradient
            GradientStop { position: 0; color: Qt.rgba(249 / 255, 249 / 255, 249 / 255, 1) }
            GradientStop { position: 1; color: Qt.rgba(236 / 255, 236 / 255, 236 / 255, 1) }
        }
    }

    readonly property color textColor: isPressed || isHighlighted ? VRLColor.commonAlwaysWhite
                                       : keycap ? VRLColor.commonAlwaysBlack : VRLColor.backgroundPrimary

    Text {
        id: symbol
        objectName: "symbol"
        visible: root.keyData.layoutStyle !== "dualLabel"
        anchors.centerIn: parent
        text: root.keyData.symbol ?? ""
        textFormat: Text.PlainText
        font.pixelSize: 24 * root.s
        font.weight: Font.DemiBold
        color: root.textColor
    }
    Text {
        objectName: "topLabel"
        visible: root.keyData.layoutStyle === "dualLabel"
        width: parent.width
        y: 2 * root.s
        horizontalAlignment: Text.AlignHCenter
        text: root.keyData.topLabel ?? ""
        textFormat: Text.PlainText
        font.pixelSize: 12 * root.s
        color: root.textColor
    }
    Text {
        objectName: "bottomLabel"
        visible: root.keyData.layoutStyle === "dualLabel"
        width: parent.width
        y: parent.height - 4 * root.s - height
        horizontalAlignment: Text.AlignHCenter
        text: root.keyData.bottomLabel ?? ""
        textFormat: Text.PlainText
        font.pixelSize: 12 * root.s
        color: root.textColor
    }
}
