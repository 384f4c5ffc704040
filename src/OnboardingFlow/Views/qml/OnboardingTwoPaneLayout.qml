// Content and footer on the left, an illustration (`rightContent`) on the right. The left pane is exactly
// `leftWidth` wide whatever the window; its footer sits at the bottom, and tall content pushes it
// down but always leaves 24 points above it.
import QtQuick
import Vorela.DesignKit

Item {
    id: root

    property real leftWidth: 420
    property alias content: contentSlot.data
    property alias footer: footerSlot.data
    property alias rightContent: rightSlot.data

    Rectangle {
        id: leftPane
        objectName: "leftPane"
        width: root.leftWidth
        height: Math.max(root.height, footerSlot.y + footerSlot.height + 24)
        color: VRLColor.backgroundPrimary

        Item {
            id: contentSlot
            objectName: "contentSlot"
            x: 24
            y: 48
            width: root.leftWidth - 48
            height: childrenRect.height
        }
        Item {
            id: footerSlot
            objectName: "footerSlot"
            x: 24
            y: Math.max(root.height - 24 - height, contentSlot.y + contentSlot.height + 24)
            width: root.leftWidth - 48
            height: childrenRect.height
        }
    }
    Rectangle {
        objectName: "rightPane"
        x: root.leftWidth
        width: Math.max(0, root.width - root.leftWidth)
        height: root.height
        color: VRLColor.surface_0_100
        clip: true

        Item {
            id: rightSlot
            anchors.centerIn: parent
            width: childrenRect.width
            height: childrenRect.height
        }
    }
}
