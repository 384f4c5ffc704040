// One of the application's glyphs (by asset name) drawn as a template: its shape in `color`,
// tinted as it is painted on every scene graph (a colour overlay's shader would load Qt5Compat's
// module and Qt's shader compiler with it, and draw the glyph through a layer of its own).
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

    VRLPaintedImage {
        anchors.fill: parent
        source: root.picture
        tinted: true
        color: root.color
    }
}
