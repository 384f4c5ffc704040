// One of the application's glyphs (by asset name) drawn as a template: its shape in `color`.
import QtQuick
import Vorela.DesignKit

Item {
    id: root

    property string name
    property color color
    readonly property url picture: root.name.length > 0 ? "image://vorela-asset/" + root.name : ""

    implicitWidth: 16
    implicitHeight: 16
    Accessible.ignored: true

    // The overlay is a shader: where the scene graph runs none, the tinted glyph is painted.
    Loader {
        anchors.fill: parent
        active: VRLGraphics.shaderEffects
        sourceComponent: Item {
            Image {
                id: glyph
                anchors.fill: parent
                source: root.picture
                sourceSize: Qt.size(root.width * 2, root.height * 2)
                fillMode: Image.PreserveAspectFit
                visible: false
            }
            VRLColorOverlay {
                anchors.fill: glyph
                source: glyph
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
