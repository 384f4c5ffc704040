// One of the module's template images by name, tinted and fitted to its size.
import QtQuick
import Vorela.DesignKit

Item {
    id: root
    property string name
    property color color: "white"
    readonly property url picture: /^[A-Za-z0-9_.-]+$/.test(root.name) && root.name.indexOf("..") < 0
                                   ? "qrc:/qt-project.org/imports/Vorela/DictationFlow/assets/" + root.name + ".svg" : ""

    Accessible.ignored: true

    // Tinted as it is painted on every scene graph: a colour overlay's shader would load
    // Qt5Compat's module and Qt's shader compiler with it into the resting pill.
    VRLPaintedImage {
        anchors.fill: parent
        source: root.picture
        tinted: true
        color: root.color
    }
}
