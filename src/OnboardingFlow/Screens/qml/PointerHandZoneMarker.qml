// Marks the control it lies behind as a pointer-hand zone: draws nothing, takes no clicks, and
// shows the pointing hand over the text beneath.
import QtQuick

Item {
    id: root

    property QtObject zone: null

    function register() {
        if (zone)
            zone.markerItem = root;
    }

    onZoneChanged: register()

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
    Component.onCompleted: register()
    Component.onDestruction: if (zone && zone.markerItem === root) zone.markerItem = null
}
