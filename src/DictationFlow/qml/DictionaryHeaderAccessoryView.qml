// The accessory the page's host shows in its header: the search field, only while the
// dictionary has entries. It writes at most 30 characters into the view model's search text.
import QtQuick
import Vorela.DictationFlow

Item {
    id: root

    property QtObject viewModel
    // The page's controller: whether there are entries.
    property QtObject controller

    implicitWidth: field.implicitWidth
    implicitHeight: field.implicitHeight

    DictionarySearchField {
        id: field
        visible: root.controller !== null && root.controller.hasEntries
        text: root.viewModel ? root.viewModel.searchText : ""
        onEdited: (text) => {
            if (root.viewModel)
                root.viewModel.searchText = DictionaryText.limited(text)
        }
    }
}
