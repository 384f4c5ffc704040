// A glow around the item's rectangle, reaching `glowRadius` beyond it: the properties of the
// rectangular glow of Qt5Compat's effects (its `cornerRadius` is the glow's outer corner), which
// draws it where the scene graph runs shaders; painted elsewhere.
import QtQuick
import Qt5Compat.GraphicalEffects as Effects
import Vorela.DesignKit

Item {
    id: root

    property real glowRadius: 0
    property real spread: 0
    property color color: "white"
    property real cornerRadius: glowRadius
    property bool cached: false

    Loader {
        anchors.fill: parent
        active: VRLGraphics.shaderEffects
        sourceComponent: Effects.RectangularGlow {
            glowRadius: root.glowRadius
            spread: root.spread
            color: root.color
            cornerRadius: root.cornerRadius
            cached: root.cached
        }
    }

    Loader {
        active: !VRLGraphics.shaderEffects
        sourceComponent: VRLPaintedShadow {
            x: -root.glowRadius
            y: -root.glowRadius
            width: root.width + 2 * root.glowRadius
            height: root.height + 2 * root.glowRadius
            shapeMargin: root.glowRadius
            blur: root.glowRadius
            spread: root.spread
            cornerRadius: Math.max(0, root.cornerRadius - root.glowRadius)
            color: root.color
        }
    }
}
