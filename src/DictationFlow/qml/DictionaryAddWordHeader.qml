// The card at the top of the dictionary page: what the dictionary does and the import button,
// a divider, and the editor set up for adding. The texts and the flag are the page's; typing
// stays possible while an add runs.
import QtQuick
import QtQuick.Controls
import Vorela.DesignKit
import Vorela.DictationFlow

Item {
    id: root

    property string wordText
    property string replacementText
    property bool isReplacementEnabled: true
    property bool isAdding: false
    readonly property alias editor: editor

    signal wordTextEdited(string text)
    signal replacementTextEdited(string text)
    signal replacementEnabledEdited(bool enabled)
    signal add()
    signal importFile()

    implicitHeight: card.implicitHeight

    Rectangle {
        anchors.fill: parent
        radius: 16
        color: VRLColor.textPrimary
        opacity: 0.03
    }
    Column {
        id: card
        width: root.width

        Item {
            width: parent.width
            implicitHeight: Math.max(banner.implicitHeight, importButton.implicitHeight) + 24
            height: implicitHeight
            Row {
                id: banner
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 32 - importButton.width - 16
                spacing: 8
                PillIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    height: 20
                    name: "dictionary.banner.icon"
                    color: VRLColor.textPrimary
                }
                VRLText {
                    objectName: "dictation.dictionary.banner.description"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 28
                    text: DictionaryText.text("dictation.dictionary.banner.description")
                    textStyle: VRLTextStyle.size2Regular
                    color: VRLColor.textPrimary
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
            }
            AbstractButton {
                id: importButton
                objectName: "dictation.dictionary.import.btn"
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                leftPadding: 12
                rightPadding: 12
                topPadding: 4
                bottomPadding: 4
                text: DictionaryText.text("dictation.dictionary.import.button")
                Accessible.role: Accessible.Button
                Accessible.name: text
                // Qt 6.4's buttons take no Press from a screen reader.
                Accessible.onPressAction: if (importButton.enabled) importButton.clicked()
                opacity: pressed ? 0.6 : 1
                Behavior on opacity { NumberAnimation { duration: 100; easing.type: Easing.OutQuad } }
                contentItem: VRLText {
                    text: importButton.text
                    textStyle: VRLTextStyle.size2Medium
                    color: VRLColor.textPrimary
                }
                background: Rectangle {
                    radius: height / 2
                    color: VRLColor.surface_w_60
                }
                onClicked: root.importFile()
            }
        }
        Rectangle {
            width: parent.width
            height: 1
            color: VRLColor.borderPrimary
        }
        DictionaryEntryEditor {
            id: editor
            width: parent.width
            wordText: root.wordText
            replacementText: root.replacementText
            isReplacementEnabled: root.isReplacementEnabled
            primaryActionLabel: "dictation.dictionary.add.button"
            isSaving: root.isAdding
            locksDraftWhileSaving: false
            onWordTextEdited: (text) => root.wordTextEdited(text)
            onReplacementTextEdited: (text) => root.replacementTextEdited(text)
            onReplacementEnabledEdited: (enabled) => root.replacementEnabledEdited(enabled)
            onPrimaryAction: root.add()
        }
    }
}
