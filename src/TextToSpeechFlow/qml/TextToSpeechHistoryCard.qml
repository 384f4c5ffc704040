// The listening history card: the switch that keeps sessions in the history and the button that
// asks to clear them; the button is off while the count is unknown or 0.
import QtQuick
import Vorela.AppUI
import Vorela.DesignKit

FormGroup {
    id: root

    property QtObject viewModel
    property QtObject sectionModel
    readonly property QtObject settingsState: viewModel ? viewModel.settingsState : null
    readonly property int count: viewModel ? viewModel.historyCount : -1

    signal clearRequested()

    objectName: "tts.settings.history.section"
    Accessible.name: root.text("tts.settings.history.name")
    implicitHeight: rows.implicitHeight

    function text(key) { return viewModel ? viewModel.text(key) : ""; }

    Column {
        id: rows
        width: parent.width
        TextToSpeechSettingsRow {
            width: parent.width
            title: root.text("tts.settings.saveHistory.title")
            subtitle: root.text("tts.settings.saveHistory.subtitle")
            VorelaToggle {
                objectName: "tts.settings.saveHistory.toggle"
                Accessible.name: root.text("tts.settings.saveHistory.title")
                checked: root.settingsState ? root.settingsState.saveListeningHistoryEnabled : false
                onToggled: {
                    root.sectionModel.chooseSaveHistory(checked);
                    checked = Qt.binding(() => root.settingsState ? root.settingsState.saveListeningHistoryEnabled : false);
                }
            }
        }
        TextToSpeechSettingsRow {
            width: parent.width
            title: root.text("tts.settings.clearHistory.title")
            subtitle: root.count >= 0 && root.viewModel
                      ? root.viewModel.countText("tts.settings.clearHistory.subtitle %lld", root.count) : undefined
            PointerPlainButton {
                id: clear
                objectName: "tts.settings.clearHistory.btn"
                Accessible.name: root.text("tts.settings.clearHistory.button")
                enabled: root.count > 0
                opacity: enabled ? 1.0 : 0.4
                onClicked: root.clearRequested()
                background: Rectangle {
                    radius: 8
                    color: VRLColor.commonRed
                    opacity: clear.hovered ? 0.85 : 1.0
                    Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.InOutQuad } }
                }
                contentItem: Row {
                    spacing: 6
                    leftPadding: 8
                    rightPadding: 8
                    height: 28
                    VRLSymbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "trash"
                        color: "white"
                        font.pixelSize: 14
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.text("tts.settings.clearHistory.button")
                        textFormat: Text.PlainText
                        color: "white"
                        font.pixelSize: 14
                        font.weight: Font.Medium
                    }
                }
            }
        }
    }
}
