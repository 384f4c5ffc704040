// One of the module's pictures by name, tinted.
import QtQuick
import Vorela.DesignKit

Item {
    id: root

    property string name
    property color color: "black"
    readonly property url picture: "qrc:/qt-project.org/imports/Vorela/TextToSpeechFlow/assets/" + root.name + ".svg"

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
            }
        }
    }
    Loader {
        anchors.fill: parent
        active: !VRLGraphics.shaderEffects
        sourceComponent: VRLPaintedImage {
            source: root.picture
            tinted: true
            color: root.color
        }
    }
}
