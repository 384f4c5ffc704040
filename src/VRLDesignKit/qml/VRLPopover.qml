// A popover inside the window, below its anchor item, shown while `presented` (which it clears
// when it closes). `popoverSize` fixes and `popoverIdealSize` suggests the content's size
// ({ width, height }, either optional). Never detachable; `arrowEdge` is accepted and the
// placement is ours. The appearance is the process's, so the content always shares the
// presenting view's.
import QtQuick
import QtQuick.Controls
import Vorela.DesignKit

Popup {
    id: root

    property bool presented: false
    property Item anchorItem: parent
    property var popoverSize: undefined
    property var popoverIdealSize: undefined
    property bool inheritParentColorScheme: false
    property var arrowEdge: undefined
    // The presentation's corner radius (a number); unset keeps the kit's 10.
    property var presentationVorelaCornerRadius: undefined

    readonly property size contentSizeChosen: VRLViewOptions.popoverContentSize(
        popoverSize, popoverIdealSize, Qt.size(implicitContentWidth, implicitContentHeight))

    parent: anchorItem
    x: anchorItem ? (anchorItem.width - width) / 2 : 0
    y: anchorItem ? anchorItem.height + 4 : 0
    contentWidth: contentSizeChosen.width
    contentHeight: contentSizeChosen.height
    padding: 8
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    focus: true

    background: Rectangle {
        color: VRLColor.backgroundPrimary
        border.color: VRLColor.borderPrimary
        radius: typeof root.presentationVorelaCornerRadius === "number" ? root.presentationVorelaCornerRadius : 10
    }

    onPresentedChanged: presented ? open() : close()
    onClosed: presented = false
    Component.onCompleted: if (presented) open()
}
