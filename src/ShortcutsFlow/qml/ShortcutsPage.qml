// The shortcuts page: the dictation and text-to-speech sections and the reset button in one
// scrolling column. A click on the background, a scroll, the window losing focus and leaving
// the page all end a recording.
import QtQuick
import QtQuick.Controls
import Vorela.AppUI
import Vorela.AppUI.Controls
import Vorela.DesignKit

Rectangle {
    id: root

    property QtObject viewModel

    color: VRLColor.surface_w_100

    function cancelRecording() {
        if (viewModel)
            viewModel.cancelRecordingFromPage();
    }
    // Where the desktop's shortcut settings record, they take the focus for the recording.
    readonly property bool focusEndsRecording: !viewModel || !viewModel.recordsInDesktopSettings

    Component.onDestruction: cancelRecording()
    Connections {
        target: root.Window.window
        function onActiveChanged() {
            if (root.focusEndsRecording && root.Window.window && !root.Window.window.active)
                root.cancelRecording();
        }
    }
    Connections {
        target: Qt.application
        function onStateChanged() {
            if (root.focusEndsRecording && Qt.application.state !== Qt.ApplicationActive)
                root.cancelRecording();
        }
    }

    Flickable {
        id: scroll
        objectName: "shortcuts.scroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        // Nothing here scrolls by itself: every change of the position is the user scrolling.
        onContentYChanged: root.cancelRecording()
        // Shown while the content is taller than the page, as on the other pages.
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        // Under the content: only clicks that no control takes reach it.
        MouseArea {
            objectName: "shortcuts.background"
            width: scroll.width
            height: Math.max(scroll.height, scroll.contentHeight)
            onClicked: root.cancelRecording()
        }

        Column {
            id: content
            x: 24
            y: 24
            width: scroll.width - 48
            spacing: 24

            ShortcutsSection {
                width: content.width
                viewModel: root.viewModel
                titleKey: "shortcuts.section.dictation.title"
                identifier: "shortcuts.dictation.section"
                rows: [
                    { field: "holdToDict", title: "shortcuts.dictation.holdToDict.title",
                      subtitle: "shortcuts.dictation.holdToDict.subtitle",
                      identifier: "shortcuts.dictation.holdToDict.keyBtn", activation: true },
                    { field: "handsFree", title: "shortcuts.moreShortcuts.dictation.handsFree.title",
                      subtitle: "shortcuts.moreShortcuts.dictation.handsFree.subtitle",
                      identifier: "shortcuts.dictation.handsFree.keyBtn", activation: true },
                    { field: "pasteLastTranscript", title: "shortcuts.moreShortcuts.dictation.pasteLastTranscript.title",
                      subtitle: "shortcuts.moreShortcuts.dictation.pasteLastTranscript.subtitle",
                      identifier: "shortcuts.dictation.pasteLastTranscript.keyBtn", activation: false }
                ]
            }
            ShortcutsSection {
                id: ttsSection
                objectName: "shortcuts.tts"
                width: content.width
                viewModel: root.viewModel
                titleKey: "shortcuts.section.tts.title"
                identifier: "shortcuts.tts.section"
                hasToggle: true
                collapsedCount: 2
                readonly property bool wpm: root.viewModel && root.viewModel.settingsState
                                            ? root.viewModel.settingsState.showSpeedAsWPM : false
                rows: [
                    { field: "play", title: "shortcuts.tts.play.title", subtitle: "shortcuts.tts.play.subtitle",
                      identifier: "shortcuts.tts.play.keyBtn" },
                    { field: "pause", title: "shortcuts.tts.pause.title", subtitle: "shortcuts.tts.pause.subtitle",
                      identifier: "shortcuts.tts.pause.keyBtn" },
                    { field: "screenshot", title: "shortcuts.moreShortcuts.tts.screenshot.title",
                      subtitle: "shortcuts.moreShortcuts.tts.screenshot.subtitle",
                      identifier: "shortcuts.tts.screenshot.keyBtn" },
                    { field: "increaseSpeed", title: wpm ? "shortcuts.moreShortcuts.tts.increaseSpeed.title.wpm"
                                                         : "shortcuts.moreShortcuts.tts.increaseSpeed.title",
                      identifier: "shortcuts.tts.increaseSpeed.keyBtn" },
                    { field: "decreaseSpeed", title: wpm ? "shortcuts.moreShortcuts.tts.decreaseSpeed.title.wpm"
                                                         : "shortcuts.moreShortcuts.tts.decreaseSpeed.title",
                      identifier: "shortcuts.tts.decreaseSpeed.keyBtn" },
                    { field: "backward", title: "shortcuts.moreShortcuts.tts.backward.title",
                      identifier: "shortcuts.tts.backward.keyBtn" },
                    { field: "forward", title: "shortcuts.moreShortcuts.tts.forward.title",
                      identifier: "shortcuts.tts.forward.keyBtn" }
                ]
            }
            ShortcutsResetButton {
                width: content.width
                viewModel: root.viewModel
            }
        }
    }
}
