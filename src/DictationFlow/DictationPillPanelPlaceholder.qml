// Stands in for the pill view in the pill panel until the view lands: the panel's whole content,
// the body drawn at its current size, bottom-centred.
import QtQuick

Item {
    id: root
    required property var viewModel
    property size bodySize: Qt.size(52, 10)

    width: 400
    height: 94

    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        width: root.bodySize.width
        height: root.bodySize.height
        radius: Math.min(width / 2, height / 2, 99)
        color: "#1c1c1e"
    }
}
