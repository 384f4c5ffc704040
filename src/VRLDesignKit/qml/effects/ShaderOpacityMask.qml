// The shader behind VRLOpacityMask, bound to it.
import QtQuick
import Qt5Compat.GraphicalEffects

OpacityMask {
    required property QtObject effect

    source: effect.source
    maskSource: effect.maskSource
    cached: effect.cached
    invert: effect.invert
}
