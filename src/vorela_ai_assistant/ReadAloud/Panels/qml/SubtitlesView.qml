// The subtitles card: the whole text being read with the spoken word highlighted, a close
// button in the corner nearest the player and the screen edge, and a resize grip in the
// opposite corner (the window does the resizing; the grip only shows the cursor).
import QtQuick
import QtQuick.Controls
import Vorela.DesignKit
import Vorela.ReadAloudPanels

Item {
    id: root

    required property SubtitlesViewModel model
    readonly property bool above: model.layoutState.isAbovePlayer
    readonly property bool leftSide: model.layoutState.isOnLeftSide

    Accessible.role: Accessible.Pane
    Accessible.name: qsTr("Subtitles")

    // Without a compositing manager the window is cut to the card and the close button, drawn
    // opaque.
    property bool composited: true
    readonly property list<Item> formParts: [card, closeButton]

    Rectangle {
        id: card
        anchors.fill: parent
        anchors.margins: 8
        radius: 8
        // A translucent dark card stands in for the blurred material.
        color: Qt.rgba(0.12, 0.12, 0.13, root.composited ? 0.82 : 1)
        clip: true

        SubtitleTextItem {
            id: textItem
            objectName: "subtitleText"
            anchors.fill: parent
            text: root.model.text
            font: VRLTextStyle.size3Regular.font
            textColor: "white"
            highlightColor: VRLColor.cursorPrimary
            highlightRange: root.model.displayedHighlightRange
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        ScrollBar {
            objectName: "subtitleScrollBar"
            orientation: Qt.Vertical
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            size: textItem.contentHeight > 0 ? Math.min(1, textItem.height / textItem.contentHeight) : 1
            position: textItem.contentHeight > 0 ? textItem.contentY / textItem.contentHeight : 0
            policy: size < 1 ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
            onPositionChanged: if (pressed) textItem.contentY = position * textItem.contentHeight
            Accessible.role: Accessible.ScrollBar
            Accessible.name: qsTr("Scroll subtitles")
        }
    }

    AbstractButton {
        id: closeButton
        objectName: "closeButton"
        width: 20
        height: 20
        x: root.leftSide ? 0 : root.width - width
        y: root.above ? root.height - height : 0
        focusPolicy: Qt.NoFocus
        Accessible.role: Accessible.Button
        Accessible.name: qsTr("Close subtitles")
        onClicked: root.model.close()
        readonly property real formRadius: width / 2

        background: Rectangle {
            radius: width / 2
            color: Qt.rgba(0.25, 0.25, 0.27, root.composited ? 0.9 : 1)
        }
        contentItem: Text {
            text: "\u2715"
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 10
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }

    Item {
        id: resizeHandle
        objectName: "resizeHandle"
        width: 32
        height: 32
        x: root.leftSide ? root.width - width : 0
        y: root.above ? 0 : root.height - height
        Accessible.role: Accessible.Grip
        Accessible.name: qsTr("Resize subtitles")

        HoverHandler {
            // The diagonal runs through the handle's corner and the opposite one.
            cursorShape: (resizeHandle.x > 0) === (resizeHandle.y > 0) ? Qt.SizeFDiagCursor : Qt.SizeBDiagCursor
        }
    }
}
