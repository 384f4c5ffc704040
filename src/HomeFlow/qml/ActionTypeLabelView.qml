// The leading label of a row or the live card: a symbol that gives way to the selection checkbox
// on hover or in selection mode, then the action's text.
import QtQuick
import Vorela.DesignKit

Row {
    id: root

    property string icon
    property string text
    property color color: VRLColor.textSecondary
    property bool isShowingCheckbox: false
    property bool isSelected: false
    property bool isHovering: false
    // Without one, clicks on the checkbox fall through to the row.
    property bool canToggle: false
    signal toggleSelected()

    spacing: 4

    Item {
        objectName: "leadingSlot"
        width: 20
        height: 20
        anchors.verticalCenter: parent.verticalCenter
        Text {
            anchors.centerIn: parent
            width: 12
            height: 12
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: VRLSymbols.glyph(root.icon)
            color: root.color
            font.pixelSize: 10
            opacity: root.isShowingCheckbox ? 0 : 1
            Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.InOutQuad } }
        }
        HistorySelectionCheckbox {
            objectName: "rowCheckbox"
            anchors.centerIn: parent
            isSelected: root.isSelected
            isHovering: root.isHovering
            hitSize: 20
            boxSize: 16.67
            opacity: root.isShowingCheckbox ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.InOutQuad } }
        }
        TapHandler {
            enabled: root.isShowingCheckbox && root.canToggle
            // Shift- and command-clicks are the row's.
            acceptedModifiers: Qt.NoModifier
            gesturePolicy: TapHandler.ReleaseWithinBounds
            onTapped: root.toggleSelected()
        }
    }
    HomeText {
        anchors.verticalCenter: parent.verticalCenter
        text: root.text
        size: 12
        weight: Font.Medium
        color: root.color
    }
}
