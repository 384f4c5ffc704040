// The search field the main shell shows in its header while Home is on screen.
import QtQuick

HistorySearchField {
    id: root

    property QtObject viewModel

    objectName: "homeHeaderAccessory"
    text: viewModel ? viewModel.searchQuery : ""
    // Every edit, emptying included: the list follows the field (clearing is for leaving the page).
    onEdited: value => viewModel.updateSearchQuery(value)
}
