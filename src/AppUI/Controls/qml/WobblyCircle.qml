// A filled circle whose rim points wobble at random while `active` and ease back to a plain
// circle when not.
import QtQuick
import QtQuick.Shapes
import Vorela.AppUI.Controls

Shape {
    id: root

    property alias active: model.active
    property alias wobbleRange: model.wobbleRange
    property alias points: model.points
    property alias duration: model.duration
    property alias seed: model.seed
    property color fillColor: "black"
    readonly property WobblyCircleModel model: model


    WobblyCircleModel {
        id: model
        width: root.width
        height: root.height
        shown: root.visible && root.Window.window !== null
        onRetargeted: {
            move.stop();
            move.duration = moveDuration * 1000;
            move.start();
        }
    }
    NumberAnimation {
        id: move
        target: model
        property: "progress"
        from: 0
        to: 1
        easing.type: Easing.Bezier
        easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
    }

    ShapePath {
        fillColor: root.fillColor
        fillRule: ShapePath.WindingFill
        strokeColor: "transparent"
        strokeWidth: 0
        PathSvg { path: model.path }
    }
}
