// The tooltips' dark glass behind a capsule: a nearly opaque black fill, a faint white outline
// centred on the edge and a soft shadow below. Fills its parent; put it first. Its corners are a
// 40-point capsule's, also on a taller, wrapped tooltip.
import QtQuick
import Vorela.DesignKit

Item {
    anchors.fill: parent
    readonly property real radius: Math.min(width, height, 40) / 2

    VRLGlow {
        x: 0; y: 2
        width: parent.width; height: parent.height
        glowRadius: 4.5
        spread: 0
        cornerRadius: parent.radius + glowRadius
        color: Qt.rgba(0, 0, 0, 0.16)
    }
    Rectangle {
        anchors.fill: parent
        radius: parent.radius
        color: Qt.rgba(0, 0, 0, 0.9)
    }
    // A 1-point line centred on the edge: half of it outside the fill.
    Rectangle {
        x: -0.5; y: -0.5
        width: parent.width + 1; height: parent.height + 1
        radius: parent.radius + 0.5
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.15)
    }
}
