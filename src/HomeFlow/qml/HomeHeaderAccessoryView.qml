// The search field the main shell shows in its header while Home is on screen.
import QtQuick

HistorySearchField {
    id: root

    property QtObject viewModel

    objectName: "homeHeaderAccessory"
    text: viewModel ? viewModel.searchQuery : ""
    onEdited: value => value.length === 0 ? viewModel.clearSearch() : viewModel.updateSearchQuery(value)
}
