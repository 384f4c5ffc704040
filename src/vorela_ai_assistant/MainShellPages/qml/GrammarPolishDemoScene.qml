// The grammar polish demonstration, drawn here rather than played from a file: a sentence is
// selected, a suggestion card rises with the polished wording, and the sentence takes it; then
// again, endlessly and silently, while its window shows. Rounded to `cornerRadius`.
import QtQuick
import Vorela.DesignKit

Rectangle {
    id: root
    objectName: "grammarPolishDemoScene"

    property real cornerRadius: 16
    // Off: the scene holds at its phase.
    property bool playing: true
    // 0 → 1 over one loop; the steps below read it.
    property real phase: 0
    readonly property bool selected: phase > 0.15 && phase < 0.7
    readonly property bool suggesting: phase > 0.3 && phase < 0.7
    readonly property bool polished: phase >= 0.7

    radius: cornerRadius
    clip: true
    color: VRLColor.backgroundSecondary
    Accessible.ignored: true

    // Held while its window is hidden: nobody sees it loop there.
    VRLWindowExposure {
        id: exposure
    }

    NumberAnimation on phase {
        from: 0
        to: 1
        duration: 6000
        loops: Animation.Infinite
        running: root.visible && root.playing && exposure.exposed
    }

    Rectangle {
        id: page
        anchors.centerIn: parent
        width: parent.width * 0.78
        height: parent.height * 0.6
        radius: 12
        color: VRLColor.surface_w_100
        border.color: Qt.rgba(0, 0, 0, 0.06)

        Rectangle {
            x: sentence.x - 4
            y: sentence.y - 2
            width: sentence.paintedWidth + 8
            height: sentence.paintedHeight + 4
            radius: 4
            color: VRLColor.commonElectricPrimary
            opacity: root.selected ? 0.18 : 0
            Behavior on opacity { NumberAnimation { duration: 200 } }
        }
        Text {
            id: sentence
            x: 24
            y: 28
            width: page.width - 48
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            font.pixelSize: Math.max(12, page.height / 12)
            color: VRLColor.textPrimary
            text: root.polished ? "Their team finished the report on time." : "There team finish the report in time."
        }
        Rectangle {
            objectName: "suggestionCard"
            x: sentence.x
            y: sentence.y + sentence.paintedHeight + 16 + (root.suggesting ? 0 : 12)
            width: Math.min(page.width - 48, suggestion.implicitWidth + 32)
            height: suggestion.implicitHeight + 20
            radius: 10
            color: VRLColor.surface_w_100
            border.color: Qt.rgba(0, 0, 0, 0.08)
            opacity: root.suggesting ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 220 } }
            Behavior on y { NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }
            Text {
                id: suggestion
                anchors.centerIn: parent
                textFormat: Text.PlainText
                font.pixelSize: Math.max(11, page.height / 14)
                color: VRLColor.commonElectricPrimary
                text: "Their team finished the report on time."
            }
        }
    }
}
