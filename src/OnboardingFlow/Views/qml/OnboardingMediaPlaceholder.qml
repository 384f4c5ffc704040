// What a missing illustration shows: a black rounded plate with a play symbol, named for screen
// readers. It takes the size it is given.
import QtQuick
import QtQuick.Shapes
import Vorela.DesignKit
import Vorela.OnboardingFlow

Rectangle {
    id: root

    property real cornerRadius: 20

    radius: cornerRadius
    color: VRLColor.commonAlwaysBlack

    Accessible.role: Accessible.Graphic
    Accessible.name: OnboardingStrings.text("onboarding.intro.video.placeholder")

    // The play symbol, drawn: a thin ring around a triangle, 44 points.
    Shape {
        objectName: "playSymbol"
        anchors.centerIn: parent
        width: 44
        height: 44
        ShapePath {
            strokeColor: VRLColor.textTertiary
            strokeWidth: 1.5
            fillColor: "transparent"
            PathAngleArc { centerX: 22; centerY: 22; radiusX: 20; radiusY: 20; startAngle: 0; sweepAngle: 360 }
        }
        ShapePath {
            strokeColor: VRLColor.textTertiary
            strokeWidth: 1.5
            fillColor: "transparent"
            joinStyle: ShapePath.RoundJoin
            startX: 18; startY: 14
            PathLine { x: 30; y: 22 }
            PathLine { x: 18; y: 30 }
            PathLine { x: 18; y: 14 }
        }
    }
}
