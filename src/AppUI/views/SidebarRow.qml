// A row of the main sidebar: icon, one-line title, the selected or hovered rounded fill.
import QtQuick
import QtQuick.Templates as T
import Vorela.AppUI
import Vorela.DesignKit

T.AbstractButton {
    id: root

    property string title
    property bool isSelected: false
    property string accessibilityLabel: title
    property string accessibilityHint: ""
    property string symbol
    // Replaces the symbol when set (the account picture).
    property Component iconComponent: null
    readonly property bool isHovering: hovered

    implicitWidth: 180
    implicitHeight: 36
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    Accessible.role: Accessible.Button
    Accessible.name: accessibilityLabel
    Accessible.description: accessibilityHint
    Accessible.selectable: true
    Accessible.selected: isSelected
    // Qt 6.4's buttons take only Space from the keyboard.
    Keys.onReturnPressed: if (root.enabled) root.clicked()
    Keys.onEnterPressed: if (root.enabled) root.clicked()
    opacity: pressed ? 0.7 : 1

    background: Rectangle {
        objectName: "rowFill"
        radius: 12
        color: root.isSelected ? AppUIViews.sidebarSelectedFill(VRLAppearance.dark)
             : root.isHovering ? AppUIViews.sidebarHoverFill(VRLAppearance.dark)
             : "transparent"
        Behavior on color { ColorAnimation { duration: 100; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1] } }
    }
    contentItem: Row {
        leftPadding: 18
        rightPadding: 18
        spacing: 6
        Item {
            objectName: "iconFrame"
            width: 16; height: 16
            anchors.verticalCenter: parent.verticalCenter
            VRLSymbol { anchors.centerIn: parent; visible: !root.iconComponent; name: root.symbol; font.pixelSize: 13 }
            Loader { anchors.fill: parent; sourceComponent: root.iconComponent }
        }
        VRLText {
            objectName: "title"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, root.width - 58)
            text: root.title
            textStyle: VRLTextStyle.size2Medium
            maximumLineCount: 1
            elide: Text.ElideRight
        }
    }
}
