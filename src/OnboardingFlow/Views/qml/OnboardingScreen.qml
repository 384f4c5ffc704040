// A step's root: fills the window on the full-window step surface.
import QtQuick
import Vorela.DesignKit

Rectangle {
    id: root

    default property alias content: slot.data

    color: VRLColor.surface_w_100

    Item {
        id: slot
        anchors.fill: parent
    }
}
