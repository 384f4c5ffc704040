// The voice drop-down: a trigger with the selected voice, a popover with a search field over the
// featured grid and the language sections. Everything it shows comes from `viewModel`
// (a VoicePickerViewModel); a choice reaches the caller through its selectedVoiceIDWritten.
import QtQuick
import Vorela.AppUI
import Vorela.DesignKit

Item {
    id: root

    property var viewModel: null
    readonly property bool isOpen: viewModel ? viewModel.isOpen : false
    // Read once per change: each read of the model's rows derives the whole list again.
    readonly property var rows: viewModel ? viewModel.rows : []

    implicitWidth: trigger.implicitWidth
    implicitHeight: trigger.implicitHeight

    function primaryAt(opacity) {
        return Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, opacity)
    }

    PointerPlainButton {
        id: trigger
        objectName: "trigger"
        Accessible.name: root.viewModel ? root.viewModel.triggerTitle : ""
        Accessible.role: Accessible.ButtonMenu
        onClicked: root.viewModel.toggleOpen()
        contentItem: Item {
            implicitWidth: triggerRow.implicitWidth + 20
            implicitHeight: triggerRow.implicitHeight + 12
            Rectangle { anchors.fill: parent; radius: 6; color: root.primaryAt(0.06) }
            Row {
                id: triggerRow
                x: 10
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                VoiceAvatarView {
                    anchors.verticalCenter: parent.verticalCenter
                    voice: root.viewModel && root.viewModel.selectedVoice.id !== undefined ? root.viewModel.selectedVoice : null
                    size: 20
                    fontSize: 9
                }
                Text {
                    objectName: "triggerTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.viewModel ? root.viewModel.triggerTitle : ""
                    textFormat: Text.PlainText
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    color: VRLColor.textPrimary
                }
                VRLSymbol { anchors.verticalCenter: parent.verticalCenter; name: "chevron.up.chevron.down"; font.pixelSize: 9; font.weight: Font.Medium; color: VRLColor.textSecondary }
            }
        }
    }

    VRLPopover {
        id: popover
        objectName: "popover"
        anchorItem: trigger
        presented: root.isOpen
        padding: 0
        width: 320
        popoverSize: ({ width: 320, height: Math.min(480, content.implicitHeight) })
        onPresentedChanged: if (!presented && root.viewModel && root.viewModel.isOpen) root.viewModel.isOpen = false

        Column {
            id: content
            objectName: "popoverContent"
            width: 320
            Accessible.role: Accessible.Dialog
            Accessible.name: AppUIViews.text("voicePicker.search")

            Item {
                id: searchBar
                width: parent.width
                height: searchField.height + 16
                Rectangle {
                    x: 8; y: 8
                    width: parent.width - 16
                    height: searchField.height
                    radius: 6
                    color: root.primaryAt(0.06)
                }
                Row {
                    id: searchField
                    x: 16; y: 8
                    width: parent.width - 32
                    height: Math.max(input.implicitHeight, 16) + 12
                    spacing: 6
                    VRLSymbol { anchors.verticalCenter: parent.verticalCenter; name: "magnifyingglass"; font.pixelSize: 12; color: VRLColor.textSecondary }
                    TextInput {
                        id: input
                        objectName: "searchField"
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 36
                        font.pixelSize: 13
                        color: VRLColor.textPrimary
                        clip: true
                        focus: true
                        text: root.viewModel ? root.viewModel.searchText : ""
                        onTextEdited: root.viewModel.searchText = text
                        Accessible.role: Accessible.EditableText
                        Accessible.name: AppUIViews.text("voicePicker.search")
                        Text {
                            visible: input.text === ""
                            text: AppUIViews.text("voicePicker.search")
                            textFormat: Text.PlainText
                            font: input.font
                            color: VRLColor.textTertiary
                        }
                    }
                    PointerPlainButton {
                        objectName: "clearButton"
                        visible: root.viewModel ? root.viewModel.showsClearButton : false
                        anchors.verticalCenter: parent.verticalCenter
                        Accessible.name: AppUIViews.text("common.clear")
                        onClicked: root.viewModel.clearSearch()
                        contentItem: VRLSymbol { name: "xmark.circle.fill"; font.pixelSize: 12; color: VRLColor.textSecondary }
                    }
                }
            }
            Rectangle { width: parent.width; height: 1; color: VRLColor.borderPrimary }

            Item {
              width: parent.width
              height: list.height + 16
              ListView {
                id: list
                objectName: "voiceList"
                x: 8
                y: 8
                width: parent.width - 16
                height: Math.min(480 - searchBar.height - 1 - 16, contentHeight)
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: root.rows
                reuseItems: true
                Accessible.role: Accessible.List
                Accessible.name: AppUIViews.text("voicePicker.allVoices")

                delegate: Loader {
                    required property var modelData
                    width: ListView.view.width
                    sourceComponent: modelData.kind === "header" ? headerRow
                                   : modelData.kind === "featuredGrid" ? featuredGrid
                                   : modelData.kind === "voice" ? voiceRow
                                   : modelData.kind === "systemVoicesSeparator" ? separatorRow
                                   : modelData.kind === "moreLanguages" ? moreLanguagesRow
                                   : noResultsRow
                    onLoaded: item.row = Qt.binding(() => modelData)
                }
              }
              // The header of the section scrolling past, pinned to the top (the list's own header
              // row scrolls away under it).
              Rectangle {
                  id: pinned
                  objectName: "pinnedHeader"
                  readonly property var rows: root.rows
                  readonly property var titles: {
                      const map = {}
                      for (const row of rows) {
                          if (row.kind === "header")
                              map[row.sectionID] = row.title
                      }
                      return map
                  }
                  readonly property int topIndex: list.contentY >= 0 ? list.indexAt(1, list.contentY + 1) : -1
                  readonly property var topRow: topIndex >= 0 && topIndex < rows.length ? rows[topIndex] : null
                  readonly property string title: topRow && topRow.kind !== "header" && titles[topRow.sectionID] !== undefined
                                                  ? titles[topRow.sectionID] : ""
                  x: list.x
                  y: list.y
                  width: list.width
                  height: pinnedText.implicitHeight
                  visible: title !== "" && list.contentY > 0
                  color: VRLColor.backgroundPrimary
                  Accessible.ignored: true
                  Text {
                      id: pinnedText
                      text: pinned.title.toUpperCase()
                      textFormat: Text.PlainText
                      leftPadding: 4; rightPadding: 4; topPadding: 6; bottomPadding: 6
                      font.pixelSize: 11
                      font.weight: Font.DemiBold
                      color: VRLColor.textSecondary
                  }
              }
            }
        }
    }

    Component {
        id: headerRow
        Text {
            property var row: ({})
            text: row.title.toUpperCase()
            textFormat: Text.PlainText
            leftPadding: 4; rightPadding: 4; topPadding: 6; bottomPadding: 6
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: VRLColor.textSecondary
            Accessible.role: Accessible.Heading
            Accessible.name: row.title
        }
    }
    Component {
        id: featuredGrid
        Item {
            property var row: ({})
            implicitHeight: grid.implicitHeight + 4
            Grid {
                id: grid
                width: parent.width
                columns: 3
                columnSpacing: 8
                rowSpacing: 8
                readonly property real cellWidth: (width - 16) / 3
                Repeater {
                    model: row.voices
                    FeaturedVoiceCell {
                        required property var modelData
                        width: grid.cellWidth
                        voice: modelData
                        isSelected: modelData.isSelected === true
                        onSelectRequested: root.viewModel.choose(modelData.id)
                    }
                }
            }
        }
    }
    Component {
        id: voiceRow
        VoiceRow {
            property var row: ({})
            voice: row.voice
            isSelected: row.voice.isSelected === true
            offersPreview: root.viewModel.offersPreview
            onSelectRequested: root.viewModel.choose(row.voice.id)
            onPreviewRequested: root.viewModel.preview(row.voice.id)
        }
    }
    Component {
        id: separatorRow
        Item {
            property var row: ({})
            implicitHeight: label.implicitHeight + 8
            Accessible.ignored: true
            Rectangle { x: 8; anchors.verticalCenter: parent.verticalCenter; width: label.x - 16; height: 0.5; color: root.primaryAt(0.1) }
            Text {
                id: label
                x: Math.max(8, (parent.width - implicitWidth) / 2)
                anchors.verticalCenter: parent.verticalCenter
                text: row.title
                textFormat: Text.PlainText
                font.pixelSize: 10
                font.weight: Font.Medium
                color: VRLColor.textTertiary
            }
            Rectangle { x: label.x + label.width + 8; anchors.verticalCenter: parent.verticalCenter; width: parent.width - x - 8; height: 0.5; color: root.primaryAt(0.1) }
        }
    }
    Component {
        id: moreLanguagesRow
        PointerPlainButton {
            property var row: ({})
            objectName: "moreLanguages"
            Accessible.name: AppUIViews.text("voicePicker.moreLanguages")
            Accessible.role: Accessible.Button
            onClicked: root.viewModel.toggleMoreLanguages()
            contentItem: Row {
                leftPadding: 4; rightPadding: 4; topPadding: 6; bottomPadding: 6
                spacing: 4
                VRLSymbol { anchors.verticalCenter: parent.verticalCenter; name: root.viewModel.showMoreLanguages ? "chevron.down" : "chevron.right"; font.pixelSize: 9; font.weight: Font.DemiBold; color: VRLColor.textSecondary }
                Text {
                    text: AppUIViews.text("voicePicker.moreLanguages").toUpperCase()
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    color: VRLColor.textSecondary
                }
            }
        }
    }
    Component {
        id: noResultsRow
        Text {
            property var row: ({})
            text: row.title
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            topPadding: 40; bottomPadding: 40
            font.pixelSize: 13
            color: VRLColor.textSecondary
        }
    }
}
