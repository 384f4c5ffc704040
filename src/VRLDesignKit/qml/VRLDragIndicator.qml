// The sheet's grabber at the top of its content: a 48 x 4 capsule, 4 below the top edge, only
// when `visibility` is "visible" ("automatic" and "hidden" show nothing).
import QtQuick
import Vorela.DesignKit

Item {
    id: root

    property string visibility: "automatic"

    anchors.top: parent ? parent.top : undefined
    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
    width: 48
    height: 8
    Accessible.ignored: true

    Rectangle {
        objectName: "dragIndicatorCapsule"
        visible: root.visibility === "visible"
        y: 4
        width: 48
        height: 4
        radius: 2
        color: VRLColor.borderPrimary
    }
}
