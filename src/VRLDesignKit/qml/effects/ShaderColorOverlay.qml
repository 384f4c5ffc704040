// The shader behind VRLColorOverlay, bound to it.
import QtQuick
import Qt5Compat.GraphicalEffects

ColorOverlay {
    required property QtObject effect

    source: effect.source
    color: effect.color
    cached: effect.cached
}
