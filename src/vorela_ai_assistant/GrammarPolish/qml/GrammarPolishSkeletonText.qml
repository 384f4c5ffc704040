// The loading skeleton: `lineCount` rows of bars, row r drawn with pattern r mod count; a bar is
// green where (r + b) mod 5 is 0, faint otherwise; the rows pulse as a wave from the top. A
// negative count or no pattern draws nothing and says so in the log (the card never passes one).
import QtQuick
import Vorela.DesignKit
import Vorela.GrammarPolish

Column {
    id: root

    property int lineCount: 0
    property var linePatterns: []
    readonly property bool usable: lineCount >= 0 && linePatterns.length > 0

    spacing: 7
    topPadding: 2
    width: parent ? parent.width : implicitWidth
    Accessible.ignored: true

    function refuseUnusable() {
        if (!usable)
            console.warn("skeleton refused: a negative line count or no patterns")
    }
    Component.onCompleted: refuseUnusable()
    onUsableChanged: refuseUnusable()

    Repeater {
        model: root.usable ? root.lineCount : 0
        Row {
            id: row
            required property int index
            readonly property var pattern: root.linePatterns[index % root.linePatterns.length]
            objectName: "skeletonRow"
            spacing: 5
            height: 12
            opacity: 0.95
            Repeater {
                model: row.pattern.length
                Rectangle {
                    required property int index
                    objectName: "skeletonBar"
                    width: row.pattern[index]
                    height: 12
                    radius: 3
                    color: (row.index + index) % 5 === 0 ? GrammarPolishColor.successGreen : GrammarPolishColor.skeletonFill
                }
            }
            GrammarPolishSkeletonPulse { target: row; delay: row.index * 0.08 }
        }
    }
}
