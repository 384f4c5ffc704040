// The settings of the Dictation page in five rounded groups: the dictionary link, the
// microphone (pop-up, test, warning), the engine (with the host's spoken-languages row), the pill
// and sound switches, and the history. Every control shows the settings state; changes go
// through the view model in tasks that outlive the section.
import QtQuick
import QtQuick.Controls
import Vorela.AppUI
import Vorela.AppUI.Controls
import Vorela.DesignKit
import Vorela.DictationFlow

Column {
    id: root

    property QtObject viewModel
    // The host's spoken-languages row and whether its picker is open.
    property Component spokenLanguagesSlot: null
    property bool isSpokenLanguagesPickerOpen: false
    // The host's row opened or closed its picker.
    signal spokenLanguagesPickerOpenWritten(bool open)
    readonly property Item historyGroup: historyGroup
    readonly property Item engineGroup: engineGroup
    readonly property alias bindings: bindings
    readonly property alias clearHistoryConfirmation: confirmation

    spacing: 16

    DictationPageBindings {
        id: bindings
        viewModel: root.viewModel
    }
    Component.onCompleted: bindings.sectionShown()
    Component.onDestruction: bindings.sectionHidden()

    // 1. Dictionary
    FormGroup {
        objectName: "dictation.settings.dictionary.group"
        width: root.width
        highlighted: dictionaryButton.hovered
        AbstractButton {
            id: dictionaryButton
            objectName: "dictation.settings.dictionary.btn"
            width: root.width
            implicitHeight: dictionaryRow.implicitHeight + 24
            hoverEnabled: true
            Accessible.role: Accessible.Button
            Accessible.name: dictionaryTitle.text
            onClicked: bindings.openDictionary()
            contentItem: Item {
                Row {
                    id: dictionaryRow
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 24
                    spacing: 8
                    Rectangle {
                        width: 38
                        height: 38
                        radius: 8
                        color: Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, 0.05)
                        VRLSymbol {
                            anchors.centerIn: parent
                            name: "book"
                            font.pixelSize: 20
                        }
                    }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        width: dictionaryRow.width - 38 - 20 - 16
                        spacing: 2
                        VRLText {
                            id: dictionaryTitle
                            text: DictationStrings.text("dictation.dictionaryCard.title")
                            textStyle: VRLTextStyle.size2Semibold
                        }
                        RowSubtitle {
                            width: parent.width
                            text: DictationStrings.text("dictation.dictionaryCard.subtitle")
                            maximumLineCount: 1
                            elide: Text.ElideRight
                        }
                    }
                    VRLSymbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "chevron.right"
                        font.pixelSize: 16
                        color: VRLColor.textSecondary
                        opacity: 0.5
                    }
                }
            }
        }
    }

    // 2. Microphone
    FormGroup {
        objectName: "dictation.settings.microphone.group"
        width: root.width
        Column {
            width: root.width
            Item {
                width: parent.width
                implicitHeight: Math.max(microphoneText.implicitHeight, microphoneControls.implicitHeight) + 24
                Column {
                    id: microphoneText
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.max(0, parent.width - 24 - 16 - microphoneControls.width)
                    spacing: 2
                    RowTitle { width: parent.width; text: DictationStrings.text("dictation.settings.microphone.title") }
                    RowSubtitle { width: parent.width; text: DictationStrings.text("dictation.settings.microphone.subtitle") }
                }
                Row {
                    id: microphoneControls
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    // A disabled pop-up sees no hover: its tooltip comes through this wrapper.
                    Item {
                        objectName: "dictation.settings.microphone.picker.tooltipArea"
                        readonly property bool tooltipShown: pickerHover.hovered && bindings.microphonePickerTooltip.length > 0
                        width: 220
                        height: microphonePicker.height
                        anchors.verticalCenter: parent.verticalCenter
                        DictationMicrophoneMenuPicker {
                            id: microphonePicker
                            objectName: "dictation.settings.microphone.picker"
                            width: parent.width
                            viewModel: root.viewModel
                            followsOpenRequests: true
                            enabled: bindings.microphonePickerEnabled
                        }
                        HoverHandler { id: pickerHover }
                        ToolTip.visible: tooltipShown
                        ToolTip.text: bindings.microphonePickerTooltip
                    }
                    TestMicButton {
                        identifier: "dictation.settings.micCheck.btn"
                        anchors.verticalCenter: parent.verticalCenter
                        buttonEnabled: bindings.testMicEnabled
                        tooltip: bindings.testMicTooltip
                        onClicked: bindings.startMicCheck()
                    }
                }
            }
            RowDivider { visible: bindings.hasMicrophoneWarning; width: parent.width }
            Item {
                visible: bindings.hasMicrophoneWarning
                width: parent.width
                implicitHeight: warning.implicitHeight + 24
                DictationMicrophoneWarningView {
                    id: warning
                    objectName: "dictation.settings.microphone.warning"
                    x: 12
                    y: 12
                    width: parent.width - 24
                    title: bindings.microphoneWarningTitle
                    message: bindings.microphoneWarningMessage
                }
            }
        }
    }

    // 3. Engine, with the host's row
    FormGroup {
        id: engineGroup
        objectName: "dictation.settings.engine.group"
        width: root.width
        visible: bindings.showsEngineRow || root.spokenLanguagesSlot !== null
        clipsContent: root.spokenLanguagesSlot === null
        z: root.isSpokenLanguagesPickerOpen ? 1 : 0
        Column {
            width: root.width
            SettingsRow {
                visible: bindings.showsEngineRow
                width: parent.width - 24
                x: 12
                height: implicitHeight + 24
                title: DictationStrings.text("dictation.settings.engine.title")
                subtitle: bindings.engineSubtitle
                DictationPopUpMenu {
                    objectName: "dictation.settings.engine.picker"
                    width: 200
                    model: bindings.engineNames
                    currentIndex: bindings.engineIndex
                    onActivated: function(index) { bindings.chooseEngine(index) }
                }
            }
            RowDivider { visible: bindings.showsEngineRow && root.spokenLanguagesSlot !== null; width: parent.width }
            Loader {
                id: spokenLanguagesLoader
                objectName: "dictation.settings.spokenLanguages.slot"
                width: parent.width
                active: root.spokenLanguagesSlot !== null
                sourceComponent: root.spokenLanguagesSlot

                // The picker's open state is the host's: it flows down and each change of the
                // row's own goes back up.
                Binding {
                    target: spokenLanguagesLoader.item
                    property: "isPickerOpen"
                    value: root.isSpokenLanguagesPickerOpen
                    when: spokenLanguagesLoader.item !== null && spokenLanguagesLoader.item.isPickerOpen !== undefined
                    restoreMode: Binding.RestoreNone
                }
                Connections {
                    target: spokenLanguagesLoader.item
                    ignoreUnknownSignals: true
                    function onIsPickerOpenChanged() {
                        root.spokenLanguagesPickerOpenWritten(spokenLanguagesLoader.item.isPickerOpen)
                    }
                }
            }
        }
    }

    // 4. Pill and sounds
    FormGroup {
        objectName: "dictation.settings.toggles.group"
        width: root.width
        Column {
            width: root.width
            SettingsRow {
                width: parent.width - 24
                x: 12
                height: implicitHeight + 24
                title: DictationStrings.text("dictation.settings.pillMode.title")
                subtitle: DictationStrings.text("dictation.settings.pillMode.subtitle")
                DictationPopUpMenu {
                    objectName: "dictation.settings.pillMode.picker"
                    width: 200
                    model: bindings.pillModeNames
                    currentIndex: bindings.pillModeIndex
                    onActivated: function(index) { bindings.choosePillMode(index) }
                }
            }
            RowDivider { width: parent.width }
            SettingsRow {
                width: parent.width - 24
                x: 12
                height: implicitHeight + 24
                title: DictationStrings.text("dictation.settings.pillPosition.title")
                subtitle: DictationStrings.text("dictation.settings.pillPosition.subtitle")
                SettingsRowActionButton {
                    objectName: "dictation.settings.pillPosition.btn"
                    text: DictationStrings.text("dictation.settings.pillPosition.button")
                    enabled: bindings.settingsState !== null && bindings.settingsState.hasCustomPillPosition
                    onClicked: bindings.resetPillPosition()
                }
            }
            RowDivider { width: parent.width }
            SettingsRow {
                width: parent.width - 24
                x: 12
                height: implicitHeight + 24
                title: DictationStrings.text("dictation.settings.soundEffects.title")
                subtitle: DictationStrings.text("dictation.settings.soundEffects.subtitle")
                VorelaToggle {
                    objectName: "dictation.settings.soundEffects.toggle"
                    Accessible.name: DictationStrings.text("dictation.settings.soundEffects.title")
                    checked: bindings.settingsState !== null && bindings.settingsState.soundEffectsEnabled
                    onToggled: bindings.setSoundEffectsEnabled(checked)
                }
            }
            RowDivider { width: parent.width }
            SettingsRow {
                width: parent.width - 24
                x: 12
                height: implicitHeight + 24
                title: DictationStrings.text("dictation.settings.autoCopy.title")
                VorelaToggle {
                    objectName: "dictation.settings.autoCopy.toggle"
                    Accessible.name: DictationStrings.text("dictation.settings.autoCopy.title")
                    checked: bindings.settingsState !== null && bindings.settingsState.autoCopyEnabled
                    onToggled: bindings.setAutoCopyEnabled(checked)
                }
            }
        }
    }

    // 5. History
    FormGroup {
        id: historyGroup
        objectName: "dictation.settings.history.group"
        width: root.width
        Column {
            width: root.width
            SettingsRow {
                width: parent.width - 24
                x: 12
                height: implicitHeight + 24
                title: DictationStrings.text("dictation.settings.saveHistory.title")
                subtitle: DictationStrings.text("dictation.settings.saveHistory.subtitle")
                VorelaToggle {
                    objectName: "dictation.settings.saveHistory.toggle"
                    Accessible.name: DictationStrings.text("dictation.settings.saveHistory.title")
                    checked: bindings.settingsState !== null && bindings.settingsState.saveHistoryEnabled
                    onToggled: bindings.setSaveHistoryEnabled(checked)
                }
            }
            RowDivider { width: parent.width }
            SettingsRow {
                width: parent.width - 24
                x: 12
                height: implicitHeight + 24
                title: DictationStrings.text("dictation.settings.clearHistory.title")
                subtitle: bindings.clearHistorySubtitle
                SettingsRowActionButton {
                    objectName: "dictation.settings.clearHistory.btn"
                    destructive: true
                    symbol: "trash"
                    text: DictationStrings.text("dictation.settings.clearHistory.button")
                    enabled: bindings.clearHistoryEnabled
                    onClicked: confirmation.open()
                }
            }
        }
    }

    // The confirmation, inside the window.
    Dialog {
        id: confirmation
        objectName: "dictation.settings.clearHistory.alert"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        width: 320
        // Names the dialog for a screen reader; the header is our own, so it is not drawn twice.
        title: DictationStrings.text("dictation.settings.clearHistory.alert.title")
        header: DialogTitle {
            text: DictationStrings.text("dictation.settings.clearHistory.alert.title")
        }
        contentItem: VRLText {
            text: bindings.clearHistoryAlertMessage
            textStyle: VRLTextStyle.size2Regular
            wrapMode: Text.Wrap
        }
        footer: Row {
            layoutDirection: Qt.RightToLeft
            spacing: 8
            padding: 16
            SettingsRowActionButton {
                objectName: "dictation.settings.clearHistory.alert.confirm"
                destructive: true
                text: DictationStrings.text("dictation.settings.clearHistory.alert.confirm")
                onClicked: {
                    confirmation.close()
                    bindings.confirmClearHistory()
                }
            }
            SettingsRowActionButton {
                objectName: "dictation.settings.clearHistory.alert.cancel"
                text: DictationStrings.text("dictation.settings.clearHistory.alert.cancel")
                onClicked: confirmation.close()
            }
        }
    }
}
