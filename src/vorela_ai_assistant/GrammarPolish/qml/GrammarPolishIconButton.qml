// A small symbol button of the instruction bar: the symbol in the secondary colour, primary
// while hovered, in a 24 by 24 hit area.
import QtQuick
import QtQuick.Controls
import Vorela.DesignKit
import Vorela.GrammarPolish

AbstractButton {
    id: root

    property string symbol
    readonly property bool isHovered: hover.hovered

    focusPolicy: Qt.NoFocus
    hoverEnabled: false
    implicitWidth: 24
    implicitHeight: 24
    Accessible.role: Accessible.Button
    Accessible.name: text

    HoverHandler { id: hover }

    background: Item {}
    contentItem: Item {
        VRLSymbol {
            anchors.centerIn: parent
            name: root.symbol
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: root.isHovered ? VRLColor.textPrimary : VRLColor.textSecondary
            Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.InOutQuad } }
        }
    }
}
