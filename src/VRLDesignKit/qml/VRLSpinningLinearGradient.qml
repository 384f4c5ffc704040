// A linear gradient whose axis turns a quarter turn every duration / 4 seconds, moving linearly
// between steps; it stops while hidden and when destroyed. Defaults: the "ai" gradient, bottom
// trailing to top leading, four seconds a turn.
import QtQuick
import Qt5Compat.GraphicalEffects as Effects
import Vorela.DesignKit

Item {
    id: root

    property alias isSpinning: model.spinning
    property alias duration: model.duration
    property var colors: VRLGradient.ai.colors
    property alias startPoint: model.startPoint
    property alias endPoint: model.endPoint
    readonly property alias rotationAngle: model.rotation

    VRLSpinningGradientModel {
        id: model
        spinning: true
        shown: root.visible
        aspectRatio: root.height > 0 ? root.width / root.height : 1
    }

    QtObject {
        id: axis
        property point turnedStart: model.turnedStart
        property point turnedEnd: model.turnedEnd
        Behavior on turnedStart { PropertyAnimation { duration: model.stepDuration * 1000; easing.type: Easing.Linear } }
        Behavior on turnedEnd { PropertyAnimation { duration: model.stepDuration * 1000; easing.type: Easing.Linear } }
    }

    Loader {
        anchors.fill: parent
        sourceComponent: VRLGraphics.shaderEffects ? shaderGradient : paintedGradient
    }

    Component {
        id: shaderGradient
        Effects.LinearGradient {
            id: fill
            start: Qt.point(axis.turnedStart.x * width, axis.turnedStart.y * height)
            end: Qt.point(axis.turnedEnd.x * width, axis.turnedEnd.y * height)
            gradient: Gradient {
                GradientStop { position: 0; color: root.colors[0] }
                GradientStop { position: 1; color: root.colors[root.colors.length - 1] }
            }
        }
    }

    Component {
        id: paintedGradient
        VRLPaintedGradient {
            startPoint: axis.turnedStart
            endPoint: axis.turnedEnd
            colors: [root.colors[0], root.colors[root.colors.length - 1]]
        }
    }
}
