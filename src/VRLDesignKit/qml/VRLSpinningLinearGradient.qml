// A linear gradient whose axis turns a quarter turn every duration / 4 seconds, moving linearly
// between steps; it stops while hidden and when destroyed. Defaults: the "ai" gradient, bottom
// trailing to top leading, four seconds a turn.
import QtQuick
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

    QtObject {
        id: shaderInputs
        readonly property point startPoint: axis.turnedStart
        readonly property point endPoint: axis.turnedEnd
        readonly property color firstColor: root.colors[0]
        readonly property color lastColor: root.colors[root.colors.length - 1]
    }

    // The shader loaded by address, as VRLColorOverlay's.
    Loader {
        anchors.fill: parent
        active: VRLGraphics.shaderEffects
        Component.onCompleted: setSource(Qt.resolvedUrl("ShaderLinearGradient.qml"), {effect: shaderInputs})
    }

    Loader {
        anchors.fill: parent
        active: !VRLGraphics.shaderEffects
        sourceComponent: paintedGradient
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
