// A row's symbol button: 24 points, with a round highlight while the pointer is over it.
import QtQuick
import QtQuick.Controls
import Vorela.DesignKit
import Vorela.DictationFlow

AbstractButton {
    id: root

    // A design-kit symbol, or one of the module's template images.
    property string symbol
    property string iconName

    implicitWidth: 24
    implicitHeight: 24
    hoverEnabled: true
    Accessible.role: Accessible.Button

    background: Rectangle {
        radius: width / 2
        color: root.hovered ? VRLColor.surface_10_80 : "transparent"
    }
    contentItem: Item {
        VRLSymbol {
            anchors.centerIn: parent
            visible: root.symbol.length > 0
            name: root.symbol
            font: VRLTextStyle.size2Regular.font
            color: VRLColor.textPrimary
        }
        PillIcon {
            anchors.centerIn: parent
            visible: root.iconName.length > 0
            width: 14
            height: 14
            name: root.iconName
            color: VRLColor.textPrimary
        }
    }
}
