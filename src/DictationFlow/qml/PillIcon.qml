// One of the module's template images by name, tinted and fitted to its size.
import QtQuick
import Qt5Compat.GraphicalEffects

Item {
    id: root
    property string name
    property color color: "white"

    Accessible.ignored: true

    Image {
        id: image
        anchors.fill: parent
        source: /^[A-Za-z0-9_.-]+$/.test(root.name) && root.name.indexOf("..") < 0
                ? "qrc:/qt-project.org/imports/Vorela/DictationFlow/assets/" + root.name + ".svg" : ""
        sourceSize: Qt.size(Math.max(1, root.width), Math.max(1, root.height))
        fillMode: Image.PreserveAspectFit
        visible: false
    }
    ColorOverlay {
        anchors.fill: parent
        source: image
        color: root.color
    }
}
