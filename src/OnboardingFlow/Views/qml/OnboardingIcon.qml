// One of the onboarding images ("images/<name>.svg" of the module's resources), fitted to its
// size; tinted with `color` unless `original` keeps the image's own colours. Decorative.
import QtQuick
import Qt5Compat.GraphicalEffects

Item {
    id: root

    property string name
    property color color: "black"
    property bool original: false
    readonly property bool valid: /^[A-Za-z0-9_.-]+$/.test(name) && name.indexOf("..") < 0

    Accessible.ignored: true

    Image {
        id: image
        anchors.fill: parent
        source: root.valid ? "qrc:/OnboardingFlow_OnboardingFlow/images/" + root.name + ".svg" : ""
        sourceSize: Qt.size(Math.max(1, root.width), Math.max(1, root.height))
        fillMode: Image.PreserveAspectFit
        visible: root.original
    }
    ColorOverlay {
        anchors.fill: parent
        source: image
        color: root.color
        visible: root.valid && !root.original
    }
}
