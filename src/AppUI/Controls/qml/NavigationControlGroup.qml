// Back and forward as two joined segments. A click on back goes back one page; a long press
// or a right click opens the menu of earlier pages (`backHistory`: [{ index, title }]).
import QtQuick
import Vorela.AppUI.Controls
import QtQuick.Controls
import Vorela.DesignKit

Rectangle {
    id: root

    property bool canGoBack: false
    property bool canGoForward: false
    property var backHistory: []
    signal back()
    signal forward()
    signal jump(int index)

    implicitWidth: 2 * 28 + 1
    implicitHeight: 24
    width: implicitWidth
    height: implicitHeight
    radius: 6
    color: "transparent"
    border.color: VRLColor.borderPrimary
    Accessible.role: Accessible.Grouping
    Accessible.name: "Navigation"

    function openBackMenu() {
        if (root.canGoBack)
            backMenu.popup(backSegment, 0, backSegment.height);
    }

    Item {
        id: backSegment
        objectName: "backButton"
        width: 28
        height: parent.height
        enabled: root.canGoBack
        opacity: enabled ? 1 : 0.4
        Accessible.role: Accessible.Button
        Accessible.name: "Back"
        Accessible.onPressAction: root.back()
        VRLSymbol { anchors.centerIn: parent; name: "chevron.left"; font.pixelSize: 16; color: VRLColor.textPrimary }
        TapHandler {
            acceptedButtons: Qt.LeftButton
            onTapped: root.back()
            onLongPressed: root.openBackMenu()
        }
        TapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: root.openBackMenu()
        }
    }
    Rectangle { x: 28; width: 1; height: parent.height; color: VRLColor.borderPrimary }
    Item {
        objectName: "forwardButton"
        x: 29
        width: 28
        height: parent.height
        enabled: root.canGoForward
        opacity: enabled ? 1 : 0.4
        Accessible.role: Accessible.Button
        Accessible.name: "Forward"
        Accessible.onPressAction: root.forward()
        VRLSymbol { anchors.centerIn: parent; name: "chevron.right"; font.pixelSize: 16; color: VRLColor.textPrimary }
        TapHandler { onTapped: root.forward() }
    }

    Menu {
        id: backMenu
        objectName: "backMenu"
        Instantiator {
            model: root.backHistory
            delegate: MenuItem {
                id: entry
                required property var modelData
                text: modelData.title
                // Page titles are plain text (the style's label would render markup).
                contentItem: Text {
                    leftPadding: entry.leftPadding
                    text: entry.text
                    textFormat: Text.PlainText
                    font: entry.font
                    color: VRLColor.textPrimary
                    elide: Text.ElideRight
                    verticalAlignment: Text.AlignVCenter
                }
                onTriggered: root.jump(modelData.index)
            }
            onObjectAdded: (i, item) => backMenu.insertItem(i, item)
            onObjectRemoved: (i, item) => backMenu.removeItem(item)
        }
    }
}
