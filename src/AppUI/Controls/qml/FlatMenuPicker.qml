// Fits a compact menu into a settings row: the content (the children) keeps its ideal size,
// inset 3 above and below and 6 on the leading side; a click in the insets reaches the content
// (its `clicked()` or its popup).
import QtQuick
import Vorela.AppUI.Controls

Item {
    id: root

    default property alias content: holder.data
    readonly property Item contentItem: holder.children.length > 0 ? holder.children[0] : null

    implicitWidth: (contentItem ? contentItem.implicitWidth : 0) + 6
    implicitHeight: (contentItem ? contentItem.implicitHeight : 0) + 6
    width: implicitWidth
    height: implicitHeight

    MouseArea {
        anchors.fill: parent
        onClicked: {
            const item = root.contentItem;
            if (!item)
                return;
            if (item.popup && typeof item.popup.open === "function")
                item.popup.open();
            else if (typeof item.clicked === "function")
                item.clicked();
        }
    }
    Item {
        id: holder
        x: 6
        y: 3
        width: root.contentItem ? root.contentItem.implicitWidth : 0
        height: root.contentItem ? root.contentItem.implicitHeight : 0
    }
}
