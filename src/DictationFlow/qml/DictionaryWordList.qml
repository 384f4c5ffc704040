// The entries that match the search, built lazily, each row identified by its entry; or the
// no-match state. The list fades into the page surface at its bottom edge.
import QtQuick
import QtQuick.Controls
import Vorela.AppUI.Controls
import Vorela.DesignKit
import Vorela.DictationFlow

Item {
    id: root

    property QtObject controller
    readonly property alias listView: list

    DictionaryEmptyStateView {
        objectName: "dictation.dictionary.search.emptyState"
        anchors.fill: parent
        visible: list.count === 0
        messageKey: "dictation.dictionary.search.empty"
    }
    ListView {
        id: list
        objectName: "dictation.dictionary.list"
        anchors.fill: parent
        visible: count > 0
        clip: true
        spacing: 2
        boundsBehavior: Flickable.StopAtBounds
        model: root.controller ? root.controller.list : null
        reuseItems: false
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        delegate: DictionaryEntryRow {
            entryId: model.entryId
            word: model.word
            replacement: model.replacement
            hasReplacement: model.hasReplacement
            isSaving: model.isSaving
            x: 24
            width: ListView.view.width - 48
            controller: root.controller
            onDeleteRequested: root.controller.requestDelete(entryId)
        }
        footer: Item {
            width: list.width
            height: 24
            ScrollContentBottomReader {
                fade: bottomFade
            }
        }
    }
    BottomScrollFade {
        id: bottomFade
        anchors.fill: list
        visible: list.visible
        color: VRLColor.surface_w_100
    }
}
