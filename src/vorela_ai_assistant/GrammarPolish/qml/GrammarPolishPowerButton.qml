// The card's power button: the way to the disable menu.
import QtQuick
import QtQuick.Controls
import Vorela.DesignKit
import Vorela.GrammarPolish

AbstractButton {
    id: root

    readonly property bool isHovered: hover.hovered

    focusPolicy: Qt.NoFocus
    hoverEnabled: false
    implicitWidth: 24
    implicitHeight: 24
    text: qsTr("Turn off Grammar Correction")
    Accessible.role: Accessible.Button
    Accessible.name: text

    HoverHandler { id: hover }

    background: Rectangle {
        radius: 12
        color: GrammarPolishColor.hoverFill
        opacity: root.isHovered ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 60; easing.type: Easing.InOutQuad } }
    }
    contentItem: Item {
        VRLSymbol {
            anchors.centerIn: parent
            name: "power"
            font.pixelSize: 14
            color: root.isHovered ? VRLColor.textPrimary : VRLColor.textSecondary
        }
    }
}
