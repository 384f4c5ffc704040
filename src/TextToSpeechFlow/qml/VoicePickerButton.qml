// The voice chip and its popover: a search field over a list of voices, the featured ones and
// language sections with pinned headers, rows made as they scroll into view. The model decides
// when it opens, closes and where the keyboard focus goes; a click outside or Escape closes it
// without moving the focus.
import QtQuick
import QtQuick.Controls
import Vorela.AppUI
import Vorela.DesignKit

Item {
    id: root

    property QtObject viewModel
    property QtObject pickerModel

    objectName: "tts.settings.voice.picker"
    implicitWidth: 250
    implicitHeight: chip.implicitHeight
    Accessible.role: Accessible.ComboBox
    Accessible.name: root.pickerModel ? root.pickerModel.chipName : ""
    Accessible.description: root.pickerModel ? root.pickerModel.chipDetail : ""
    Accessible.onPressAction: if (root.pickerModel) root.pickerModel.clickChip()

    function text(key) { return viewModel ? viewModel.text(key) : ""; }

    Component.onCompleted: if (pickerModel) pickerModel.shown()
    onVisibleChanged: if (visible && pickerModel) pickerModel.shown()

    // Takes the window's keyboard focus when the picker closes itself.
    Item {
        id: parking
        objectName: "tts.settings.voicePicker.focusParking"
        width: 0
        height: 0
        activeFocusOnTab: false
    }

    Connections {
        target: root.pickerModel
        function onIsOpenChanged() {
            if (root.pickerModel.isOpen)
                popup.open();
            else
                popup.close();
        }
        function onSearchFieldFocusRequested(focused) {
            if (focused)
                search.forceActiveFocus();
            else
                search.focus = false;
        }
        function onFocusParkingRequested() { parking.forceActiveFocus(); }
    }

    Rectangle {
        id: chip
        objectName: "tts.settings.voicePicker.chip"
        width: 250
        implicitHeight: chipRow.implicitHeight + 4
        radius: 6
        color: Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b,
                       chipHover.hovered ? 0.10 : 0.05)
        Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.InOutQuad } }

        HoverHandler { id: chipHover }
        TapHandler { onTapped: root.pickerModel.clickChip() }

        Row {
            id: chipRow
            x: 6
            y: 2
            width: chip.width - 6
            spacing: 8
            Row {
                width: chipRow.width - 24 - chipRow.spacing
                spacing: 6
                anchors.verticalCenter: parent.verticalCenter
                VoiceAvatar {
                    anchors.verticalCenter: parent.verticalCenter
                    voice: root.pickerModel && root.pickerModel.chipVoice.id !== undefined ? root.pickerModel.chipVoice : null
                    avatarProvider: root.viewModel ? root.viewModel.settingsState : null
                    avatarRevision: avatarProvider ? avatarProvider.voiceAvatarRevision : 0
                    size: 20
                    onAvatarVisible: (voice) => { if (root.pickerModel) root.pickerModel.avatarVisible(voice.id) }
                }
                Text {
                    id: chipName
                    objectName: "tts.settings.voicePicker.chipName"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, parent.width - 26 - (detail.visible ? detail.width + 12 : 0))
                    text: root.pickerModel ? root.pickerModel.chipName : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 14
                    font.weight: Font.Medium
                    color: VRLColor.textPrimary
                }
                Rectangle {
                    visible: detail.visible
                    anchors.verticalCenter: parent.verticalCenter
                    width: 2
                    height: 2
                    radius: 1
                    color: VRLColor.textSecondary
                }
                Text {
                    id: detail
                    objectName: "tts.settings.voicePicker.chipDetail"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: text !== ""
                    width: Math.min(implicitWidth, Math.max(0, parent.width - 26 - chipName.implicitWidth - 12))
                    text: root.pickerModel ? root.pickerModel.chipDetail : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 14
                    color: VRLColor.textSecondary
                }
            }
            VRLSymbol {
                width: 24
                height: 24
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                name: "chevron.up.chevron.down"
                font.pixelSize: 11
                font.bold: true
                color: VRLColor.textPrimary
            }
        }
    }

    Popup {
        id: popup
        // Under the chip, right edges aligned: the chip sits at the row's trailing end.
        x: chip.width - width
        y: chip.height + 4
        width: 312
        height: Math.min(460, popupColumn.implicitHeight + topPadding + bottomPadding)
        padding: 0
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onClosed: if (root.pickerModel && root.pickerModel.isOpen) root.pickerModel.dismiss()
        background: Rectangle {
            color: VRLColor.surface_w_100
            radius: 10
            border.color: Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, 0.12)
        }

        Column {
            id: popupColumn
            objectName: "tts.settings.voicePicker.popover"
            width: popup.width

            Item {
                width: parent.width
                implicitHeight: searchRow.implicitHeight + 16
                Rectangle {
                    x: 8
                    y: 8
                    width: parent.width - 16
                    height: searchRow.implicitHeight
                    radius: 6
                    color: Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, 0.06)
                    Row {
                        id: searchRow
                        x: 9
                        width: parent.width - 18
                        spacing: 7
                        topPadding: 7
                        bottomPadding: 7
                        VRLSymbol {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "magnifyingglass"
                            font.pixelSize: 12
                            color: VRLColor.textSecondary
                        }
                        TextField {
                            id: search
                            objectName: "tts.settings.voicePicker.search"
                            Accessible.name: root.text("tts.settings.voicePicker.search")
                            width: searchRow.width - 14 - 7 - (clearSearch.visible ? clearSearch.width + 7 : 0)
                            placeholderText: root.text("tts.settings.voicePicker.search")
                            font.pixelSize: 13
                            background: null
                            padding: 0
                            text: root.pickerModel ? root.pickerModel.searchText : ""
                            onTextEdited: root.pickerModel.searchText = text
                        }
                        PointerPlainButton {
                            id: clearSearch
                            objectName: "tts.settings.voicePicker.clear"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: root.pickerModel ? root.pickerModel.showsClearButton : false
                            Accessible.name: root.text("tts.settings.voicePicker.clear")
                            onClicked: root.pickerModel.searchText = ""
                            contentItem: VRLSymbol {
                                name: "xmark.circle.fill"
                                font.pixelSize: 12
                                color: VRLColor.textSecondary
                            }
                        }
                    }
                }
            }
            Rectangle {
                width: parent.width
                height: 1
                color: Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, 0.12)
            }
            VRLText {
                objectName: "tts.settings.voicePicker.noResults"
                visible: root.pickerModel ? root.pickerModel.showsNoResults : false
                width: parent.width
                topPadding: 36
                bottomPadding: 36
                horizontalAlignment: Text.AlignHCenter
                text: root.text("tts.settings.voicePicker.noResults")
                font.pixelSize: 13
                color: VRLColor.textSecondary
            }
            ListView {
                id: list
                objectName: "tts.settings.voicePicker.list"
                visible: !(root.pickerModel && root.pickerModel.showsNoResults)
                width: parent.width
                height: Math.min(contentHeight + 12, 460 - 50)
                leftMargin: 8
                rightMargin: 1
                topMargin: 6
                bottomMargin: 6
                clip: true
                model: root.pickerModel
                reuseItems: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                section.property: "section"
                section.criteria: ViewSection.FullString
                section.labelPositioning: ViewSection.InlineLabels | ViewSection.CurrentLabelAtStart
                section.delegate: Rectangle {
                    required property string section
                    width: list.width - 9
                    height: header.implicitHeight + 12
                    color: VRLColor.surface_w_100
                    Text {
                        id: header
                        objectName: "tts.settings.voicePicker.header"
                        x: 8
                        anchors.verticalCenter: parent.verticalCenter
                        text: section
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        font.capitalization: Font.AllUppercase
                        color: VRLColor.textSecondary
                        Accessible.role: Accessible.Heading
                        Accessible.name: section
                    }
                }
                delegate: Loader {
                    required property string kind
                    required property string voiceId
                    required property var voice
                    required property string name
                    required property string detailText
                    required property bool isSelected
                    required property bool isCloudOnly
                    required property bool hasPreview
                    required property bool hasVerifiedBadge
                    required property string accessibleText
                    width: list.width - 9
                    sourceComponent: kind === "voice" ? rowComponent : dividerComponent

                    Component {
                        id: rowComponent
                        VoicePickerRow {
                            viewModel: root.viewModel
                            pickerModel: root.pickerModel
                            voiceId: parent.voiceId
                            voice: parent.voice
                            name: parent.name
                            detailText: parent.detailText
                            isSelected: parent.isSelected
                            isCloudOnly: parent.isCloudOnly
                            hasPreview: parent.hasPreview
                            hasVerifiedBadge: parent.hasVerifiedBadge
                            accessibleText: parent.accessibleText
                        }
                    }
                    Component {
                        id: dividerComponent
                        Row {
                            objectName: "tts.settings.voicePicker.systemVoices"
                            spacing: 8
                            leftPadding: 8
                            rightPadding: 8
                            topPadding: 4
                            bottomPadding: 4
                            readonly property real lineWidth: Math.max(0, (width - 16 - 16 - label.implicitWidth) / 2)
                            Rectangle { width: parent.lineWidth; height: 0.5; anchors.verticalCenter: parent.verticalCenter
                                        color: Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, 0.12) }
                            Text {
                                id: label
                                text: root.text("tts.settings.voicePicker.systemVoices")
                                textFormat: Text.PlainText
                                font.pixelSize: 10
                                font.weight: Font.Medium
                                color: VRLColor.textSecondary
                            }
                            Rectangle { width: parent.lineWidth; height: 0.5; anchors.verticalCenter: parent.verticalCenter
                                        color: Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, 0.12) }
                        }
                    }
                }
            }
        }
    }
}
