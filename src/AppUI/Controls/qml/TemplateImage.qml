// One of the module's own images by name, tinted with `color`, fitted to its size. Names are
// looked up in the module's assets only; a name with a path in it shows nothing.
import QtQuick
import Vorela.DesignKit

Item {
    id: root

    property string name
    property color color: "black"
    readonly property bool valid: /^[A-Za-z0-9_.-]+$/.test(name) && name.indexOf("..") < 0
    readonly property url picture: valid ? "qrc:/qt-project.org/imports/Vorela/AppUI/Controls/assets/" + name + ".svg" : ""

    Accessible.ignored: true

    // The overlay is a shader: where the scene graph runs none, the tinted picture is painted.
    Loader {
        anchors.fill: parent
        active: VRLGraphics.shaderEffects
        sourceComponent: Item {
            Image {
                id: image
                anchors.fill: parent
                source: root.picture
                sourceSize: Qt.size(Math.max(1, root.width), Math.max(1, root.height))
                fillMode: Image.PreserveAspectFit
                visible: false
            }
            VRLColorOverlay {
                anchors.fill: parent
                source: image
                color: root.color
                visible: root.valid
            }
        }
    }
    Loader {
        anchors.fill: parent
        active: !VRLGraphics.shaderEffects && root.valid
        sourceComponent: VRLPaintedImage {
            source: root.picture
            tinted: true
            color: root.color
        }
    }
}
