// The Dictionary page: the add-word card, then the word list or the empty state, and every alert
// of the page inside the window. It loads the entries each time it is shown and clears the
// search when it goes. The host shows `accessory` (the search field) in its page header.
import QtQuick
import QtQuick.Controls
import Vorela.DesignKit
import Vorela.DictationFlow

Item {
    id: root

    property QtObject viewModel
    readonly property alias controller: pageController
    readonly property Component accessory: Component {
        DictionaryHeaderAccessoryView {
            viewModel: root.viewModel
            controller: pageController
        }
    }

    objectName: "dictation.dictionary.page"

    DictionaryPageController {
        id: pageController
        viewModel: root.viewModel
    }

    Component.onCompleted: if (visible) pageController.appeared()
    Component.onDestruction: pageController.disappeared()
    onVisibleChanged: visible ? pageController.appeared() : pageController.disappeared()

    DictionaryAddWordHeader {
        id: header
        objectName: "dictation.dictionary.header"
        x: 24
        y: 24
        width: parent.width - 48
        wordText: pageController.wordText
        replacementText: pageController.replacementText
        isReplacementEnabled: pageController.isReplacementEnabled
        isAdding: pageController.isAdding
        onWordTextEdited: (text) => pageController.wordText = text
        onReplacementTextEdited: (text) => pageController.replacementText = text
        onReplacementEnabledEdited: (on) => pageController.isReplacementEnabled = on
        onAdd: pageController.add()
        onImportFile: pageController.startImport()
    }
    Item {
        id: body
        anchors.top: header.bottom
        anchors.topMargin: 8
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        DictionaryEmptyStateView {
            objectName: "dictation.dictionary.emptyState"
            anchors.fill: parent
            visible: !pageController.hasEntries
            messageKey: "dictation.dictionary.emptyState"
        }
        DictionaryWordList {
            objectName: "dictation.dictionary.wordList"
            anchors.fill: parent
            visible: pageController.hasEntries
            controller: pageController
        }
    }

    DictionaryAlert {
        objectName: "dictation.dictionary.duplicate.alert"
        shown: pageController.hasDuplicateAlert
        titleText: pageController.duplicateAlertTitle
        messageText: DictionaryText.text("dictation.dictionary.duplicate.alert.message")
        cancelLabel: DictionaryText.text("dictation.dictionary.duplicate.alert.confirm")
        onDismissed: pageController.dismissDuplicateAlert()
    }
    DictionaryAlert {
        objectName: "dictation.dictionary.error.alert"
        shown: pageController.hasErrorAlert
        titleText: pageController.errorMessage
        cancelLabel: DictionaryText.text("dictation.dictionary.duplicate.alert.confirm")
        onDismissed: pageController.dismissErrorAlert()
    }
    DictionaryAlert {
        objectName: "dictation.dictionary.tooLong.alert"
        shown: pageController.isEntryTooLong
        titleText: DictionaryText.tooLongTitle()
        cancelLabel: DictionaryText.text("dictation.dictionary.tooLong.alert.confirm")
        onDismissed: pageController.dismissTooLongAlert()
    }
    DictionaryAlert {
        objectName: "dictation.dictionary.delete.alert"
        shown: pageController.hasDeleteAlert
        titleText: pageController.deleteAlertTitle
        cancelLabel: DictionaryText.text("dictation.dictionary.cancel.button")
        actionLabel: DictionaryText.text("dictation.dictionary.delete.alert.confirm")
        destructive: true
        onAction: pageController.confirmDelete()
        onDismissed: pageController.dismissDeleteAlert()
    }
    DictionaryAlert {
        objectName: "dictation.dictionary.import.alert"
        shown: pageController.hasImportAlert
        titleText: pageController.importAlertTitle
        cancelLabel: DictionaryText.text("dictation.dictionary.cancel.button")
        actionLabel: DictionaryText.text("dictation.dictionary.import.button")
        onAction: pageController.confirmImport()
        onDismissed: pageController.dismissImportAlert()
    }
    DictionaryAlert {
        objectName: "dictation.dictionary.importResult.alert"
        shown: root.viewModel !== null && root.viewModel.hasBulkImportAlert
        titleText: root.viewModel ? root.viewModel.bulkImportAlertTitle : ""
        cancelLabel: DictionaryText.text("dictation.dictionary.import.result.alert.confirm")
        onDismissed: pageController.dismissImportResultAlert()
    }
}
