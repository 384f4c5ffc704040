// What both history rows share: the rounded card with its hover and selection tints, the
// clicks (shift extends, control toggles, a plain click toggles in selection mode, a double
// click copies outside it; none of them on the text's expand pill), the context menu request
// and the copy check mark that shows for a second after the first of pending copies.
import QtQuick
import Vorela.DesignKit

Item {
    id: root

    property bool isSelectionMode: false
    property bool isSelected: false
    property bool isPointerOnExpandPill: false
    property bool showCopyCheck: false
    readonly property bool isHovering: hover.hovered
    // The opaque colour the rows sit on, and what the card shows over it at this moment, its
    // tints as they animate: what a fade over the content blends into.
    property color pageColor: VRLColor.surface_w_100
    readonly property color backdrop: Qt.tint(Qt.tint(pageColor, tint.color),
                                              Qt.rgba(selectedHoverTint.color.r, selectedHoverTint.color.g,
                                                      selectedHoverTint.color.b,
                                                      selectedHoverTint.color.a * selectedHoverTint.opacity))
    default property alias content: card.data

    signal toggleSelected()
    signal extendSelection()
    signal copyRequested()
    signal contextMenuRequested()

    function copy() {
        root.copyRequested();
        root.showCopyCheck = true;
        if (!copyCheckTimer.running)
            copyCheckTimer.start();
    }

    implicitHeight: card.implicitHeight
    Accessible.role: Accessible.ListItem
    Accessible.selected: isSelected
    // A screen reader has no pointer to reach the hover checkbox with.
    Accessible.onToggleAction: root.toggleSelected()

    Timer {
        id: copyCheckTimer
        interval: 1000
        onTriggered: root.showCopyCheck = false
    }

    Rectangle {
        id: tint
        anchors.fill: parent
        radius: 16
        color: root.isSelected ? VRLColor.commonElectricBackground
             : Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, root.isHovering ? 0.05 : 0)
        Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.InOutQuad } }
        Rectangle {
            id: selectedHoverTint
            anchors.fill: parent
            radius: 16
            color: Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, 0.04)
            opacity: root.isSelected && root.isHovering ? 1 : 0
        }
    }

    HoverHandler { id: hover }
    TapHandler {
        acceptedModifiers: Qt.ShiftModifier
        onTapped: if (!root.isPointerOnExpandPill) root.extendSelection()
    }
    TapHandler {
        acceptedModifiers: Qt.ControlModifier
        onTapped: if (!root.isPointerOnExpandPill) root.toggleSelected()
    }
    TapHandler {
        acceptedModifiers: Qt.NoModifier
        // One click toggles in selection mode; outside it the second click of a double click copies.
        onTapped: {
            if (root.isPointerOnExpandPill)
                return;
            if (root.isSelectionMode && tapCount === 1)
                root.toggleSelected();
            else if (!root.isSelectionMode && tapCount === 2)
                root.copy();
        }
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: root.contextMenuRequested()
    }

    Column {
        id: card
        x: 16
        width: root.width - 32
        topPadding: 12
        bottomPadding: 16
        spacing: 6
    }
}
