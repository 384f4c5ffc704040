// The top of the Dictation page: the title, the hold (or hold-or-tap) shortcut as key caps and,
// once something was dictated, the words, the time and the words per minute.
import QtQuick
import Vorela.AppUI.Controls
import Vorela.DesignKit
import Vorela.DictationFlow

Item {
    id: root

    property QtObject flowState

    implicitHeight: Math.max(leading.implicitHeight, stats.visible ? stats.implicitHeight : 0)
    Accessible.role: Accessible.Grouping
    Accessible.name: title.text

    Column {
        id: leading
        spacing: 4

        VRLText {
            id: title
            objectName: "dictation.hero.title"
            text: DictationStrings.text("dictation.hero.title")
            textStyle: VRLTextStyle.size4Semibold
        }

        Row {
            objectName: "dictation.hero.shortcut"
            visible: root.flowState !== null && root.flowState.heroShortcutKeys.length > 0
            spacing: 6
            VRLText {
                anchors.verticalCenter: parent.verticalCenter
                text: DictationStrings.text(root.flowState && root.flowState.heroShortcutsSameKey
                                                 ? "dictation.hero.holdOrTap" : "dictation.hero.hold")
                textStyle: VRLTextStyle.size1Medium
            }
            KeyboardShortcutDisplay {
                anchors.verticalCenter: parent.verticalCenter
                keys: root.flowState ? root.flowState.heroShortcutKeys : []
                keySize: 24
                showSeparator: false
                style: "keycap"
            }
        }
    }

    HeroStatsRow {
        id: stats
        objectName: "dictation.hero.stats"
        anchors.right: parent.right
        anchors.top: parent.top
        visible: root.flowState !== null && root.flowState.totalWords >= 1
        columns: root.flowState ? [
            { value: Number(root.flowState.totalWords).toLocaleString(Qt.locale(), "f", 0),
              label: DictationStrings.text("dictation.hero.dictatedWords") },
            { value: ControlFormats.heroDuration(root.flowState.totalDurationSeconds),
              label: DictationStrings.text("dictation.hero.dictatedTime") },
            { value: String(root.flowState.wordsPerMinute === undefined ? 0 : root.flowState.wordsPerMinute),
              label: DictationStrings.text("dictation.hero.wordsPerMinute") }
        ] : []
    }
}
