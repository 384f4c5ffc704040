// A day of the history: its label (with the group checkbox in selection mode) and a hairline.
import QtQuick
import QtQuick.Controls
import Vorela.DesignKit

Item {
    id: root

    property QtObject viewModel
    property QtObject pageModel
    property string dayKey
    property string label
    property bool isRelativeDay: false
    readonly property bool isSelectionMode: viewModel ? viewModel.isSelectionMode : false
    // Re-read whenever the selection changes.
    property int selectionRevision: 0
    readonly property bool isGroupSelected: selectionRevision >= 0 && viewModel ? viewModel.isGroupFullySelected(dayKey) : false
    readonly property bool isLoading: selectionRevision >= 0 && viewModel ? viewModel.isSelectingGroup(dayKey) : false

    function t(key, fallback) { return pageModel ? pageModel.text(key, fallback) : fallback; }

    objectName: "dayHeader"
    implicitHeight: row.implicitHeight + 8

    Row {
        id: row
        width: parent.width
        spacing: 16
        Row {
            id: leading
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Item {
                objectName: "groupCheckbox"
                visible: root.isSelectionMode
                width: 20
                height: 20
                anchors.verticalCenter: parent.verticalCenter
                // While the day's ids load, a spinner stands in for the box and clicks do nothing.
                enabled: !root.isLoading
                Accessible.role: Accessible.CheckBox
                Accessible.checked: root.isGroupSelected
                Accessible.name: root.isGroupSelected ? root.t("home.history.deselectGroup", "Deselect")
                               : root.isRelativeDay ? root.t("home.history.selectDay", "Select Day")
                               : root.t("home.history.selectDate", "Select Date")
                Accessible.onPressAction: if (enabled) root.viewModel.toggleGroupSelection(root.dayKey)
                HistorySelectionCheckbox {
                    visible: !root.isLoading
                    anchors.centerIn: parent
                    isSelected: root.isGroupSelected
                    isHovering: groupHover.hovered
                }
                BusyIndicator {
                    objectName: "groupCheckboxLoading"
                    Accessible.ignored: !visible
                    visible: root.isLoading
                    running: visible
                    anchors.fill: parent
                    padding: 0
                }
                HoverHandler { id: groupHover }
                TapHandler { onTapped: root.viewModel.toggleGroupSelection(root.dayKey) }
            }
            VRLText {
                objectName: "dayLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: root.label
                textStyle: VRLTextStyle.size1Medium
                color: VRLColor.textSecondary
            }
        }
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: row.width - leading.width - row.spacing
            height: 1
            color: Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, 0.05)
        }
    }
}
