// The page's header: its title, the play shortcut's key caps (or, where no key sets it off in
// this session, the command to bind) and, once anything was listened to, the words, the time and
// the words per minute.
import QtQuick
import Vorela.AppUI.Controls
import Vorela.DesignKit

Item {
    id: root

    property QtObject viewModel
    property QtObject statsState
    property var shortcutKeys: []
    property string bindText: ""

    readonly property int totalWords: statsState ? statsState.totalWords : 0

    implicitHeight: Math.max(titleColumn.implicitHeight, stats.visible ? stats.implicitHeight : 0)
    Accessible.role: Accessible.Grouping
    Accessible.name: title.text

    function text(key) { return viewModel ? viewModel.text(key) : ""; }
    function integer(value) { return Number(value).toLocaleString(Qt.locale(), "f", 0); }

    Column {
        id: titleColumn
        spacing: 4
        VRLText {
            id: title
            objectName: "tts.hero.title"
            text: root.text("tts.hero.title")
            textStyle: VRLTextStyle.size4Semibold
            color: VRLColor.textPrimary
        }
        Row {
            objectName: "tts.hero.press"
            visible: root.shortcutKeys.length > 0
            spacing: 6
            VRLText {
                anchors.verticalCenter: parent.verticalCenter
                text: root.text("tts.hero.press")
                textStyle: VRLTextStyle.size1Medium
                color: VRLColor.textPrimary
            }
            KeyboardShortcutDisplay {
                anchors.verticalCenter: parent.verticalCenter
                keys: root.shortcutKeys
                keySize: 24
                highlighted: false
                pressed: false
                showSeparator: false
                style: "keycap"
            }
        }
        VRLText {
            objectName: "tts.hero.bind"
            visible: root.bindText.length > 0
            width: root.width - (stats.visible ? stats.width + 24 : 0)
            wrapMode: Text.WordWrap
            text: root.bindText
            textStyle: VRLTextStyle.size1Medium
            color: VRLColor.textPrimary
        }
    }

    HeroStatsRow {
        id: stats
        objectName: "tts.hero.stats"
        Accessible.name: root.text("tts.hero.stats.name")
        anchors.right: parent.right
        anchors.top: parent.top
        visible: root.totalWords > 0
        columns: root.statsState ? [
            { value: root.integer(root.statsState.totalWords), label: root.text("tts.hero.listenedWords") },
            { value: ControlFormats.heroDuration(root.statsState.totalWallClockSeconds),
              label: root.text("tts.hero.listenedTime") },
            { value: root.integer(root.statsState.wordsPerMinuteOrZero), label: root.text("tts.hero.wordsPerMinute") }
        ] : []
    }
}
