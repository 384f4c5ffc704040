// The shader behind VRLGlow, bound to it.
import QtQuick
import Qt5Compat.GraphicalEffects

RectangularGlow {
    required property QtObject effect

    glowRadius: effect.glowRadius
    spread: effect.spread
    color: effect.color
    cornerRadius: effect.cornerRadius
    cached: effect.cached
}
