// The listening settings: the library card, then the voice and speed, engine, queueing, mini
// player and history cards. Switches, the delay and the speed write the state (the section model
// reports and persists each change while the page is shown); the engine, subtitles and history
// switches go through the model's guarded setters. The clear-history confirmation is in-window.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic as Basic
import Vorela.AppUI
import Vorela.AppUI.Controls
import Vorela.DesignKit

Column {
    id: root

    property QtObject viewModel
    property QtObject sectionModel
    property QtObject pickerModel
    readonly property QtObject settingsState: viewModel ? viewModel.settingsState : null
    readonly property alias historyCard: history
    property bool isShowingClearHistoryConfirmation: false

    spacing: 16

    function text(key) { return viewModel ? viewModel.text(key) : ""; }

    TextToSpeechLibraryCard {
        width: root.width
        viewModel: root.viewModel
    }

    FormGroup {
        objectName: "tts.settings.voiceSpeed.section"
        Accessible.name: root.text("tts.settings.voiceSpeed.name")
        width: root.width
        implicitHeight: voiceSpeed.implicitHeight
        Column {
            id: voiceSpeed
            width: parent.width
            TextToSpeechSettingsRow {
                width: parent.width
                title: root.text("tts.settings.voice.title")
                Row {
                    spacing: 8
                    PointerPlainButton {
                        id: previewButton
                        objectName: "tts.settings.voice.previewButton"
                        Accessible.name: root.text("tts.settings.voice.preview")
                        readonly property string previewState: root.sectionModel ? root.sectionModel.previewButtonState : ""
                        visible: previewState !== ""
                        anchors.verticalCenter: parent.verticalCenter
                        width: 20
                        height: 20
                        onClicked: root.viewModel.previewSelected()
                        contentItem: Item {
                            BusyIndicator {
                                anchors.centerIn: parent
                                width: 20
                                height: 20
                                scale: 0.7
                                running: visible
                                visible: previewButton.previewState === "buffering"
                            }
                            VRLSymbol {
                                anchors.centerIn: parent
                                visible: previewButton.previewState !== "buffering"
                                name: previewButton.previewState === "playing" ? "pause.fill" : "play.fill"
                                font.pixelSize: 13
                                font.weight: Font.DemiBold
                                color: VRLColor.textPrimary
                            }
                        }
                    }
                    VoicePickerButton {
                        anchors.verticalCenter: parent.verticalCenter
                        viewModel: root.viewModel
                        pickerModel: root.pickerModel
                    }
                }
            }
            TextToSpeechSettingsRow {
                width: parent.width
                title: root.text("tts.settings.speed.title")
                SpeedPicker {
                    objectName: "tts.settings.speed.picker"
                    settingsState: root.settingsState
                    sectionModel: root.sectionModel
                }
            }
        }
    }

    FormGroup {
        objectName: "tts.settings.ttsEngine.section"
        Accessible.name: root.text("tts.settings.ttsEngine.title")
        width: root.width
        implicitHeight: engineRow.implicitHeight
        TextToSpeechSettingsRow {
            id: engineRow
            width: parent.width
            title: root.text("tts.settings.ttsEngine.title")
            ComboBox {
                id: engine
                objectName: "tts.settings.ttsEngine.picker"
                Accessible.name: root.text("tts.settings.ttsEngine.title")
                model: [root.text("tts.settings.ttsEngine.vorelaCloud"), root.text("tts.settings.ttsEngine.localML")]
                currentIndex: root.settingsState ? root.settingsState.ttsEngine : 0
                implicitWidth: 200
                onActivated: index => {
                    root.sectionModel.chooseEngine(index);
                    currentIndex = Qt.binding(() => root.settingsState ? root.settingsState.ttsEngine : 0);
                }
            }
        }
    }

    FormGroup {
        objectName: "tts.settings.enqueueSelectedText.section"
        Accessible.name: root.text("tts.settings.enqueueSelectedText.title")
        width: root.width
        implicitHeight: enqueueRow.implicitHeight
        TextToSpeechSettingsRow {
            id: enqueueRow
            width: parent.width
            title: root.text("tts.settings.enqueueSelectedText.title")
            subtitle: root.text("tts.settings.enqueueSelectedText.subtitle")
            VorelaToggle {
                id: enqueueToggle
                objectName: "tts.settings.enqueueSelectedText.toggle"
                Accessible.name: root.text("tts.settings.enqueueSelectedText.title")
                checked: root.settingsState ? root.settingsState.enqueueSelectedText : false
                onToggled: {
                    root.settingsState.enqueueSelectedText = checked;
                    checked = Qt.binding(() => root.settingsState ? root.settingsState.enqueueSelectedText : false);
                }
            }
        }
    }

    FormGroup {
        objectName: "tts.settings.miniPlayer.section"
        Accessible.name: root.text("tts.settings.miniPlayer.name")
        width: root.width
        implicitHeight: miniPlayer.implicitHeight
        Column {
            id: miniPlayer
            width: parent.width
            readonly property bool showing: root.settingsState ? root.settingsState.showMiniPlayer : false
            readonly property bool hiding: root.settingsState ? root.settingsState.hideMiniPlayer : false
            // Where a panel would take the keyboard from the user's window, none shows: say so.
            readonly property bool shownHere: root.settingsState ? root.settingsState.miniPlayerShownHere : true
            TextToSpeechSettingsRow {
                width: parent.width
                objectName: "tts.settings.showMiniPlayer.row"
                title: root.text("tts.settings.showMiniPlayer.title")
                subtitle: miniPlayer.shownHere ? root.text("tts.settings.showMiniPlayer.subtitle")
                                               : root.text("tts.settings.miniPlayer.notShownHere")
                VorelaToggle {
                    objectName: "tts.settings.showMiniPlayer.toggle"
                    Accessible.name: root.text("tts.settings.showMiniPlayer.title")
                    checked: miniPlayer.showing
                    onToggled: {
                        root.settingsState.showMiniPlayer = checked;
                        checked = Qt.binding(() => miniPlayer.showing);
                    }
                }
            }
            TextToSpeechSettingsRow {
                objectName: "tts.settings.showSubtitles.row"
                width: parent.width
                enabled: miniPlayer.showing
                title: root.text("tts.settings.showSubtitles.title")
                subtitle: miniPlayer.shownHere ? root.text("tts.settings.showSubtitles.subtitle")
                                               : root.text("tts.settings.miniPlayer.notShownHere")
                VorelaToggle {
                    objectName: "tts.settings.showSubtitles.toggle"
                    Accessible.name: root.text("tts.settings.showSubtitles.title")
                    checked: root.settingsState ? root.settingsState.showSubtitles : false
                    onToggled: {
                        root.sectionModel.chooseShowSubtitles(checked);
                        checked = Qt.binding(() => root.settingsState ? root.settingsState.showSubtitles : false);
                    }
                }
            }
            TextToSpeechSettingsRow {
                objectName: "tts.settings.hideMiniPlayer.row"
                width: parent.width
                enabled: miniPlayer.showing
                title: root.text("tts.settings.hideMiniPlayer.title")
                subtitle: root.text("tts.settings.hideMiniPlayer.subtitle")
                VorelaToggle {
                    objectName: "tts.settings.hideMiniPlayer.toggle"
                    Accessible.name: root.text("tts.settings.hideMiniPlayer.title")
                    checked: miniPlayer.hiding
                    onToggled: {
                        root.settingsState.hideMiniPlayer = checked;
                        checked = Qt.binding(() => miniPlayer.hiding);
                    }
                }
            }
            TextToSpeechSettingsRow {
                objectName: "tts.settings.hideAfter.row"
                width: parent.width
                enabled: miniPlayer.showing && miniPlayer.hiding
                title: root.text("tts.settings.hideAfter.title")
                Row {
                    objectName: "tts.settings.hideAfter.stepper"
                    spacing: 4
                    TextField {
                        id: delayField
                        objectName: "tts.settings.hideAfter.field"
                        Accessible.name: root.text("tts.settings.hideAfter.title")
                        width: 44
                        horizontalAlignment: TextInput.AlignRight
                        validator: IntValidator { bottom: -9999; top: 9999 }
                        text: root.settingsState ? Number(root.settingsState.autoHideDelay).toLocaleString(Qt.locale(), "f", 0) : ""
                        onEditingFinished: {
                            const value = Number.fromLocaleString(Qt.locale(), text);
                            if (!isNaN(value))
                                root.settingsState.autoHideDelay = Math.round(value);
                            text = Qt.binding(() => root.settingsState ? Number(root.settingsState.autoHideDelay).toLocaleString(Qt.locale(), "f", 0) : "");
                        }
                    }
                    // A stepper: two arrows, one above the other, beside the field that shows the
                    // value. Every part is drawn here, so no style adds a field of its own.
                    Basic.SpinBox {
                        id: delayStepper
                        objectName: "tts.settings.hideAfter.spin"
                        Accessible.name: root.text("tts.settings.hideAfter.title")
                        anchors.verticalCenter: parent.verticalCenter
                        from: 1
                        to: 60
                        stepSize: 1
                        editable: false
                        value: root.settingsState ? root.settingsState.autoHideDelay : 5
                        implicitWidth: 18
                        implicitHeight: 26
                        padding: 0
                        leftPadding: 0
                        rightPadding: 0
                        background: null
                        contentItem: Item {}
                        up.indicator: Text {
                            objectName: "tts.settings.hideAfter.up"
                            x: 0
                            y: 0
                            width: delayStepper.width
                            height: delayStepper.height / 2
                            text: "\u25B4"
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignBottom
                            font.pixelSize: 13
                            color: delayStepper.up.pressed ? VRLColor.textPrimary : VRLColor.textSecondary
                        }
                        down.indicator: Text {
                            objectName: "tts.settings.hideAfter.down"
                            x: 0
                            y: delayStepper.height / 2
                            width: delayStepper.width
                            height: delayStepper.height / 2
                            text: "\u25BE"
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignTop
                            font.pixelSize: 13
                            color: delayStepper.down.pressed ? VRLColor.textPrimary : VRLColor.textSecondary
                        }
                        onValueModified: {
                            root.settingsState.autoHideDelay = value;
                            value = Qt.binding(() => root.settingsState ? root.settingsState.autoHideDelay : 5);
                        }
                        ControlHoverLift { anchors.fill: parent }
                    }
                    VRLText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.text("tts.settings.hideAfter.unit")
                        textStyle: VRLTextStyle.size2Regular
                        color: VRLColor.textSecondary
                    }
                }
            }
        }
    }

    TextToSpeechHistoryCard {
        id: history
        width: root.width
        viewModel: root.viewModel
        sectionModel: root.sectionModel
        onClearRequested: root.isShowingClearHistoryConfirmation = true
    }

    Dialog {
        id: confirmation
        objectName: "tts.settings.clearHistory.alert"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 360
        modal: true
        visible: root.isShowingClearHistoryConfirmation
        title: root.text("tts.settings.clearHistory.alert.title")
        onRejected: root.isShowingClearHistoryConfirmation = false
        header: DialogTitle {
            objectName: "tts.settings.clearHistory.alert.title"
            text: confirmation.title
        }
        onClosed: root.isShowingClearHistoryConfirmation = false
        contentItem: VRLText {
            objectName: "tts.settings.clearHistory.alert.message"
            wrapMode: Text.Wrap
            text: root.viewModel ? root.viewModel.countText("tts.settings.clearHistory.alert.message %lld",
                                                            Math.max(0, root.viewModel.historyCount)) : ""
        }
        footer: DialogButtonBox {
            Button {
                objectName: "tts.settings.clearHistory.alert.cancel"
                text: root.text("tts.settings.clearHistory.alert.cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "tts.settings.clearHistory.alert.confirm"
                text: root.text("tts.settings.clearHistory.alert.confirm")
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: {
                    root.isShowingClearHistoryConfirmation = false;
                    root.viewModel.confirmClearHistory();
                }
            }
        }
    }
}
