// Fades the bottom of a scrolling page into `color` while content lies below the viewport.
// Put it over the viewport (same geometry); ScrollContentBottomReader items in the content
// report where it ends, in this item's coordinates. The smallest report counts.
import QtQuick
import Vorela.AppUI.Controls

Item {
    id: root

    property color color
    property var readers: []
    // The last accepted bottom; changes of half a point or less are ignored.
    property real contentBottomY: Infinity
    readonly property real reportedBottom: readers.reduce((least, reader) => Math.min(least, reader.contentBottom), Infinity)
    onReportedBottomChanged: contentBottomY = ControlFormats.acceptedBottom(contentBottomY, reportedBottom)

    function addReader(reader) {
        readers = readers.concat([reader]);
    }
    function removeReader(reader) {
        readers = readers.filter(r => r !== reader);
    }

    Rectangle {
        objectName: "fade"
        anchors.bottom: parent.bottom
        width: parent.width
        height: 80
        opacity: ControlFormats.fadeOpacity(root.contentBottomY, root.height)
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(root.color.r, root.color.g, root.color.b, 0) }
            GradientStop { position: 1; color: root.color }
        }
    }
}
