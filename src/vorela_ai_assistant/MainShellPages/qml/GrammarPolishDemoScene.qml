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
    // 0 → 1 over one loop of `loopDuration` ms; the steps below read it. It moves at the moments
    // where a step changes and rests between them, so nothing is drawn while the scene holds
    // still: a phase swept every frame redrew the whole window sixty times a second.
    property real phase: 0
    readonly property int loopDuration: 6000
    readonly property var moments: [0.15, 0.3, 0.7]
    readonly property bool selected: phase >= 0.15 && phase < 0.7
    readonly property bool suggesting: phase >= 0.3 && phase < 0.7
    readonly property bool polished: phase >= 0.7

    // Its fades and the card's rise move in this many frames: at the display's sixty, each a
    // redraw of the whole window with OpenGL, they cost more than the eye takes from them.
    readonly property int transitionFrames: 2
    readonly property int transitionDuration: 220

    // `shown` goes to 1 while `on`, else to 0, a frame at a time from the change on. Timers off
    // the animation clock here: each start of that clock drew a frame of every window.
    component Fade: VRLPlainTimer {
        property bool on: false
        property real shown: 0

        function step() {
            const by = 1 / root.transitionFrames
            shown = on ? Math.min(1, shown + by) : Math.max(0, shown - by)
            if (shown === (on ? 1 : 0))
                stop()
        }

        interval: root.transitionDuration / root.transitionFrames
        repeat: true
        onOnChanged: {
            step()
            if (shown !== (on ? 1 : 0))
                restart()
        }
        onTriggered: step()
    }
    Fade {
        id: highlightFade
        on: root.selected
    }
    Fade {
        id: cardFade
        on: root.suggesting
    }

    // The first moment after `at`, or the loop's end.
    function momentAfter(at) {
        for (const moment of moments) {
            if (moment > at)
                return moment
        }
        return 1
    }

    radius: cornerRadius
    clip: true
    // Drawn by the background below, opaque in the middle.
    color: "transparent"
    Accessible.ignored: true

    // Held while its window is hidden: nobody sees it loop there.
    VRLWindowExposure {
        id: exposure
    }

    VRLPlainTimer {
        objectName: "demonstrationStep"
        interval: Math.max(1, (root.momentAfter(root.phase) - root.phase) * root.loopDuration)
        running: root.visible && root.playing && exposure.exposed
        onTriggered: {
            const next = root.momentAfter(root.phase)
            root.phase = next >= 1 ? 0 : next
            restart()
        }
    }

    VRLSolidRoundedRectangle {
        anchors.fill: parent
        radius: root.radius
        color: VRLColor.backgroundSecondary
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
            opacity: 0.18 * highlightFade.shown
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
            // 12 points lower while hidden, the move easing out (cubic) either way.
            y: sentence.y + sentence.paintedHeight + 16
               + (root.suggesting ? 12 * Math.pow(1 - cardFade.shown, 3) : 12 * (1 - Math.pow(cardFade.shown, 3)))
            width: Math.min(page.width - 48, suggestion.implicitWidth + 32)
            height: suggestion.implicitHeight + 20
            radius: 10
            color: VRLColor.surface_w_100
            border.color: Qt.rgba(0, 0, 0, 0.08)
            opacity: cardFade.shown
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
