// A glow around the item's rectangle: the properties of the rectangular glow of Qt5Compat's
// effects, painted with that shader's own fall-off on every scene graph. The shader would load
// Qt5Compat's module, whose private plugin brings Qt's shader compiler (7.2 MB of tables written
// as it loads, kept for the process's life) into every window that shows a key or a button.
import QtQuick
import Vorela.DesignKit

Item {
    id: root

    property real glowRadius: 0
    property real spread: 0
    property color color: "white"
    property real cornerRadius: glowRadius

    // The shader's own geometry: the glow covers the item grown by the glow and corner radii.
    readonly property real paintedCornerRadius: Math.max(0, Math.min(cornerRadius, Math.min(width, height) / 2 + glowRadius))
    readonly property real paintedMargin: glowRadius + paintedCornerRadius

    VRLPaintedGlow {
        x: -root.paintedMargin
        y: -root.paintedMargin
        width: root.width + 2 * root.paintedMargin
        height: root.height + 2 * root.paintedMargin
        ramp: (1 - root.spread) * (1 - root.spread) * root.glowRadius + 2 * root.paintedCornerRadius
        spread: root.spread
        color: root.color
    }
}
