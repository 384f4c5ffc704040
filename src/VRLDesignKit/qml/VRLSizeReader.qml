// Reports its parent's laid-out size: put it in an item, and `sizeRead` fires with the size now
// and after every change. Takes no input and draws nothing.
import QtQuick

Item {
    id: root

    signal sizeRead(size size)

    anchors.fill: parent
    enabled: false

    onWidthChanged: sizeRead(Qt.size(width, height))
    onHeightChanged: sizeRead(Qt.size(width, height))
    Component.onCompleted: sizeRead(Qt.size(width, height))
}
