// The shader behind VRLDropShadow, bound to it.
import QtQuick
import Qt5Compat.GraphicalEffects

DropShadow {
    required property QtObject effect

    source: effect.source
    samples: effect.samples
    radius: effect.radius
    color: effect.color
    horizontalOffset: effect.horizontalOffset
    verticalOffset: effect.verticalOffset
    spread: effect.spread
    cached: effect.cached
    transparentBorder: effect.transparentBorder
}
