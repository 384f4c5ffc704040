// The title row while loading: one faint pulsing bar.
import QtQuick
import Vorela.GrammarPolish

Item {
    implicitHeight: 17
    implicitWidth: 148
    Accessible.ignored: true
    Rectangle {
        id: bar
        anchors.verticalCenter: parent.verticalCenter
        width: 148
        height: 12
        radius: 3
        opacity: 0.95
        color: GrammarPolishColor.skeletonFill
    }
    GrammarPolishSkeletonPulse { target: bar }
}
