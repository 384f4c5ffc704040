// One of the module's pictures by name, tinted.
import QtQuick
import Qt5Compat.GraphicalEffects

Item {
    id: root

    property string name
    property color color: "black"

    Accessible.ignored: true

    Image {
        id: image
        anchors.fill: parent
        source: "qrc:/qt-project.org/imports/Vorela/TextToSpeechFlow/assets/" + root.name + ".svg"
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
