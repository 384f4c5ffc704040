// One of the module's own images by name, tinted with `color`, fitted to its size. Names are
// looked up in the module's assets only; a name with a path in it shows nothing.
import QtQuick
import Qt5Compat.GraphicalEffects

Item {
    id: root

    property string name
    property color color: "black"
    readonly property bool valid: /^[A-Za-z0-9_.-]+$/.test(name) && name.indexOf("..") < 0

    Accessible.ignored: true

    Image {
        id: image
        anchors.fill: parent
        source: root.valid ? "qrc:/qt-project.org/imports/Vorela/AppUI/Controls/assets/" + root.name + ".svg" : ""
        sourceSize: Qt.size(Math.max(1, root.width), Math.max(1, root.height))
        fillMode: Image.PreserveAspectFit
        visible: false
    }
    ColorOverlay {
        anchors.fill: parent
        source: image
        color: root.color
        visible: root.valid
    }
}
