// The shader behind the kit's linear gradients, bound to their axis (unit points) and end colours.
import QtQuick
import Qt5Compat.GraphicalEffects

LinearGradient {
    required property QtObject effect

    start: Qt.point(effect.startPoint.x * width, effect.startPoint.y * height)
    end: Qt.point(effect.endPoint.x * width, effect.endPoint.y * height)
    gradient: Gradient {
        GradientStop { position: 0; color: effect.firstColor }
        GradientStop { position: 1; color: effect.lastColor }
    }
}
