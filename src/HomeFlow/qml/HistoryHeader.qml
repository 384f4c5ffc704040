// The history's pinned header: the title (or, in selection mode, select-all and the count), the
// filter, and Delete and Clear while selecting. Ctrl+A selects everything (never deselects);
// Escape leaves selection mode while the header is shown.
import QtQuick
import QtQuick.Controls
import Vorela.DesignKit

Rectangle {
    id: root

    property QtObject viewModel
    property QtObject pageModel
    // While something is shown over the page, its keys are its own.
    property bool shortcutsBlocked: false
    signal deleteRequested()

    readonly property bool isSelectionMode: viewModel ? viewModel.isSelectionMode : false
    property int selectionRevision: 0
    readonly property bool isAllSelected: selectionRevision >= 0 && viewModel ? viewModel.isAllSelected() : false
    readonly property int selectedCount: pageModel ? pageModel.selectedCountInFilter : 0
    readonly property bool shown: !!pageModel && (!pageModel.isListEmpty || viewModel.isFilteringHistory)

    function t(key, fallback) { return pageModel ? pageModel.text(key, fallback) : fallback; }

    objectName: "historyHeader"
    visible: shown
    implicitHeight: shown ? row.implicitHeight + 24 : 0
    color: VRLColor.surface_w_100

    Shortcut {
        sequence: "Ctrl+A"
        enabled: root.shown && !root.shortcutsBlocked
        onActivated: root.pageModel.enterSelectionModeForSelectAll()
    }
    Shortcut {
        sequence: "Escape"
        enabled: root.shown && !root.shortcutsBlocked && root.isSelectionMode && !root.viewModel.isDeletingSelection
        onActivated: root.viewModel.exitSelectionMode()
    }

    Row {
        id: row
        y: 8
        x: 24
        width: parent.width - 48
        spacing: 8
        Row {
            id: leading
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            VRLText {
                objectName: "historyTitle"
                visible: !root.isSelectionMode
                anchors.verticalCenter: parent.verticalCenter
                text: root.t("home.history.title", "History")
                textStyle: VRLTextStyle.size2Medium
            }
            HeaderButton {
                objectName: "selectAllButton"
                visible: root.isSelectionMode
                checkbox: true
                checked: root.isAllSelected
                loading: root.viewModel ? root.viewModel.isSelectingAll : false
                enabled: !loading
                label: root.isAllSelected ? root.t("home.history.deselectAll", "Deselect All")
                                          : root.t("home.history.selectAll", "Select All")
                onActivated: root.viewModel.toggleSelectAll()
            }
            VRLText {
                objectName: "selectedCount"
                visible: root.isSelectionMode
                anchors.verticalCenter: parent.verticalCenter
                text: root.pageModel ? root.pageModel.format("home.history.selectedCount", "%lld selected", root.selectedCount) : ""
                textStyle: VRLTextStyle.size2Medium
                color: VRLColor.textSecondary
            }
        }
        Item {
            width: row.width - leading.width - filter.width - (actions.visible ? actions.width + 8 : 0) - 16
            height: 1
        }
        HistoryFilterPill {
            id: filter
            anchors.verticalCenter: parent.verticalCenter
            pageModel: root.pageModel
            selection: root.viewModel ? root.viewModel.historyFilter : "all"
            onSelect: f => root.viewModel.setHistoryFilter(f)
        }
        Row {
            id: actions
            visible: root.isSelectionMode
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            HeaderButton {
                objectName: "deleteSelectionButton"
                destructive: true
                enabled: root.selectedCount > 0 && !root.viewModel.isDeletingSelection && !root.viewModel.isSelectingAll
                label: root.t("home.history.delete", "Delete")
                onActivated: root.deleteRequested()
            }
            HeaderButton {
                objectName: "clearSelectionButton"
                enabled: !root.viewModel.isDeletingSelection
                label: root.t("home.history.clear", "Clear")
                onActivated: root.viewModel.exitSelectionMode()
            }
        }
    }

    component HeaderButton: Rectangle {
        id: button
        property string label
        property bool destructive: false
        property bool checkbox: false
        property bool checked: false
        property bool loading: false
        signal activated()
        implicitWidth: content.implicitWidth + 24
        implicitHeight: 24
        radius: height / 2
        color: VRLAppearance.dark ? VRLColor.surface_w_60 : Qt.rgba(0, 0, 0, 0.05)
        opacity: enabled || loading ? 1 : 0.4
        Accessible.role: checkbox ? Accessible.CheckBox : Accessible.Button
        Accessible.checked: checked
        Accessible.name: label
        Accessible.onPressAction: if (button.enabled) button.activated()
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, 0.06)
            opacity: buttonHover.hovered ? 1 : 0
        }
        Row {
            id: content
            anchors.centerIn: parent
            spacing: 6
            HistorySelectionCheckbox {
                visible: button.checkbox && !button.loading
                anchors.verticalCenter: parent.verticalCenter
                isSelected: button.checked
                isHovering: buttonHover.hovered
                hitSize: 16
                boxSize: 14
            }
            BusyIndicator {
                objectName: "selectAllLoading"
                Accessible.ignored: !visible
                visible: button.checkbox && button.loading
                running: visible
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                padding: 0
            }
            VRLText {
                anchors.verticalCenter: parent.verticalCenter
                text: button.label
                textStyle: VRLTextStyle.size2Medium
                color: button.destructive ? VRLColor.commonRed : VRLColor.textPrimary
            }
        }
        HoverHandler { id: buttonHover }
        TapHandler { onTapped: button.activated() }
    }
}
