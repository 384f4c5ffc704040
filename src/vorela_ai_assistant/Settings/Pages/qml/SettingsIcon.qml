// One of the application's glyphs (by asset name) drawn as a template: its shape in `color`.
import QtQuick
import Qt5Compat.GraphicalEffects

Item {
    id: root

    property string name
    property color color

    implicitWidth: 16
    implicitHeight: 16
    Accessible.ignored: true

    Image {
        id: glyph
        anchors.fill: parent
        source: root.name.length > 0 ? "image://vorela-asset/" + root.name : ""
        sourceSize: Qt.size(root.width * 2, root.height * 2)
        fillMode: Image.PreserveAspectFit
        visible: false
    }
    ColorOverlay {
        anchors.fill: glyph
        source: glyph
        color: root.color
    }
}
