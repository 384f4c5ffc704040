// A glow around the item's rectangle: the properties of the rectangular glow of Qt5Compat's
// effects, which draws it where the scene graph runs shaders; painted the same way elsewhere.
import QtQuick
import Vorela.DesignKit

Item {
    id: root

    property real glowRadius: 0
    property real spread: 0
    property color color: "white"
    property real cornerRadius: glowRadius
    property bool cached: false

    // Loaded by address, as VRLColorOverlay's shader.
    Loader {
        anchors.fill: parent
        active: VRLGraphics.shaderEffects
        Component.onCompleted: setSource(Qt.resolvedUrl("ShaderRectangularGlow.qml"), {effect: root})
    }

    // The shader's own geometry: the glow covers the item grown by the glow and corner radii.
    readonly property real paintedCornerRadius: Math.max(0, Math.min(cornerRadius, Math.min(width, height) / 2 + glowRadius))
    readonly property real paintedMargin: glowRadius + paintedCornerRadius

    Loader {
        active: !VRLGraphics.shaderEffects
        sourceComponent: VRLPaintedGlow {
            x: -root.paintedMargin
            y: -root.paintedMargin
            width: root.width + 2 * root.paintedMargin
            height: root.height + 2 * root.paintedMargin
            ramp: (1 - root.spread) * (1 - root.spread) * root.glowRadius + 2 * root.paintedCornerRadius
            spread: root.spread
            color: root.color
        }
    }
}
