// The three window-control dots of a mock-up window's title bar.
import QtQuick
import Vorela.DesignKit

Row {
    spacing: 8
    Accessible.ignored: true
    Repeater {
        model: 3
        Rectangle {
            width: 12
            height: 12
            radius: 6
            color: VRLColor.surface_10_80
        }
    }
}
