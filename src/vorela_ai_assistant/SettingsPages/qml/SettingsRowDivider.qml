// The hairline between two rows of a card, inset 12 on each side.
import QtQuick
import Vorela.DesignKit

Item {
    width: parent ? parent.width : 0
    height: 0.5
    Accessible.ignored: true
    Rectangle {
        x: 12
        width: parent.width - 24
        height: parent.height
        color: VRLColor.borderPrimary
    }
}
