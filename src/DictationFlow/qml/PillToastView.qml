// The toast capsule: a one-line title (a cut-only-the-word title when given), an optional undo
// button and a dismiss button ringed by the countdown; with a hint, two lines with an inline undo
// link and a hint link. Everything comes from `model`; every click goes back to it. Outside text
// (dictionary words above all) is plain text.
import QtQuick
import Vorela.DesignKit

Item {
    id: root

    property QtObject model
    property string accessibilityPrefix
    property string undoAccessibilityLabel
    property string dismissAccessibilityLabel

    readonly property bool hintLayout: model ? model.hasHint : false
    readonly property real rowSpacing: hintLayout ? 12 : 6
    readonly property real leadingPadding: hintLayout ? 16 : 12
    readonly property real trailingPadding: hintLayout ? 6 : 4
    readonly property real verticalPadding: hintLayout ? 8 : 6
    readonly property real outlineOpacity: hintLayout ? 0.2 : 0.4
    readonly property real margin: 10
    // The localised "dictation.pill.undo".
    property string undoText

    // Sizes from the parts' own sizes, not from the rows: rows lay out only when the window
    // renders, and the panel is measured before it is shown.
    readonly property real compactTitleWidth: model.hasTruncatingTitle
        ? titlePrefix.implicitWidth + word.width + titleSuffix.implicitWidth : titleMessage.implicitWidth
    readonly property real hintColumnWidth: Math.max(hintMessage.implicitWidth + undoLink.implicitWidth,
                                                     hintText.implicitWidth + 3 + hintLink.implicitWidth)
    readonly property real titleWidth: hintLayout ? hintColumnWidth : compactTitleWidth
    readonly property real titleHeight: hintLayout ? hintMessage.implicitHeight + 2 + hintText.implicitHeight
                                                   : titleMessage.implicitHeight
    readonly property bool undoButtonShown: !hintLayout && model.showsUndo
    readonly property real rowWidth: titleWidth + rowSpacing + (undoButtonShown ? undoButton.width + rowSpacing : 0)
                                     + dismissButton.width
    readonly property real rowHeight: Math.max(titleHeight, 28)

    implicitWidth: rowWidth + leadingPadding + trailingPadding + 2 * margin
    implicitHeight: rowHeight + 2 * verticalPadding + 2 * margin

    objectName: accessibilityPrefix + ".toast"
    Accessible.role: Accessible.Grouping
    Accessible.name: accessibilityPrefix + ".toast"

    // Without a compositing manager the window is cut to the capsule and draws it opaque.
    property bool composited: true
    readonly property list<Item> formParts: [capsule]

    // The soft shadow: a blurred-looking stack of faint capsules 2 px below.
    Repeater {
        model: root.composited ? 3 : 0
        Rectangle {
            required property int index
            x: capsule.x - (index + 1) * 2
            y: capsule.y + 2 - (index + 1) * 2
            width: capsule.width + (index + 1) * 4
            height: capsule.height + (index + 1) * 4
            radius: height / 2
            color: Qt.rgba(0, 0, 0, 0.16 / 3)
        }
    }

    Rectangle {
        id: capsule
        objectName: root.accessibilityPrefix + ".capsule"
        x: root.margin
        y: root.margin
        width: parent.width - 2 * root.margin
        height: parent.height - 2 * root.margin
        radius: height / 2
        color: Qt.rgba(0, 0, 0, 0.9)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, root.outlineOpacity)
    }

    Row {
        id: row
        x: root.margin + root.leadingPadding
        anchors.verticalCenter: capsule.verticalCenter
        spacing: root.rowSpacing

        // Compact title: prefix, word (cut at wordMaxWidth), suffix.
        Row {
            visible: !root.hintLayout
            anchors.verticalCenter: parent.verticalCenter
            Text {
                id: titlePrefix
                objectName: root.accessibilityPrefix + ".title.prefix"
                visible: root.model.hasTruncatingTitle
                text: root.model.titlePrefix
                textFormat: Text.PlainText
                font: VRLTextStyle.size2Medium.font
                color: "white"
            }
            Text {
                id: word
                objectName: root.accessibilityPrefix + ".title.word"
                visible: root.model.hasTruncatingTitle
                text: root.model.titleWord
                textFormat: Text.PlainText
                maximumLineCount: 1
                elide: Text.ElideRight
                width: Math.min(implicitWidth, root.model.wordMaxWidth)
                font: VRLTextStyle.size2Medium.font
                color: "white"
            }
            Text {
                id: titleSuffix
                objectName: root.accessibilityPrefix + ".title.suffix"
                visible: root.model.hasTruncatingTitle
                text: root.model.titleSuffix
                textFormat: Text.PlainText
                font: VRLTextStyle.size2Medium.font
                color: "white"
            }
            Text {
                id: titleMessage
                objectName: root.accessibilityPrefix + ".title.message"
                visible: !root.model.hasTruncatingTitle
                text: root.model.message
                textFormat: Text.PlainText
                maximumLineCount: 1
                font: VRLTextStyle.size2Medium.font
                color: "white"
            }
        }

        // Compact undo button.
        Rectangle {
            id: undoButton
            objectName: root.accessibilityPrefix + ".btn.undo"
            visible: root.undoButtonShown
            anchors.verticalCenter: parent.verticalCenter
            width: undoLabel.implicitWidth + 16
            height: 28
            radius: 14
            color: Qt.rgba(1, 1, 1, undoArea.containsMouse ? 0.85 : 1)
            Behavior on color { ColorAnimation { duration: 80; easing.type: Easing.InOutQuad } }
            Accessible.role: Accessible.Button
            Accessible.name: root.undoAccessibilityLabel
            Accessible.onPressAction: root.model.undo()
            Text {
                id: undoLabel
                anchors.centerIn: parent
                text: root.undoText
                textFormat: Text.PlainText
                font.family: VRLTextStyle.size2Medium.font.family
                font.pixelSize: VRLTextStyle.size2Medium.font.pixelSize
                font.weight: VRLTextStyle.size2Medium.font.weight
                font.letterSpacing: -0.28
                color: "black"
            }
            MouseArea {
                id: undoArea
                anchors.fill: parent
                hoverEnabled: true
                onClicked: root.model.undo()
            }
        }

        // Hint layout: message with an inline undo link, then the hint and its link.
        Column {
            visible: root.hintLayout
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Row {
                Text {
                    id: hintMessage
                    text: root.model.message + ", "
                    textFormat: Text.PlainText
                    maximumLineCount: 1
                    font: VRLTextStyle.size2Semibold.font
                    color: "white"
                }
                Text {
                    id: undoLink
                    objectName: root.accessibilityPrefix + ".btn.undo"
                    visible: root.hintLayout
                    text: root.undoText.toLowerCase()
                    textFormat: Text.PlainText
                    font.family: VRLTextStyle.size2Semibold.font.family
                    font.pixelSize: VRLTextStyle.size2Semibold.font.pixelSize
                    font.weight: VRLTextStyle.size2Semibold.font.weight
                    font.underline: true
                    color: "white"
                    opacity: undoLinkArea.containsMouse ? 0.85 : 1
                    Behavior on opacity { NumberAnimation { duration: 80; easing.type: Easing.InOutQuad } }
                    Accessible.role: Accessible.Button
                    Accessible.name: root.undoAccessibilityLabel
                    Accessible.onPressAction: root.model.undo()
                    MouseArea {
                        id: undoLinkArea
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: root.model.undo()
                    }
                }
            }
            Row {
                spacing: 3
                Text {
                    id: hintText
                    text: root.model.hintPrefix
                    textFormat: Text.PlainText
                    maximumLineCount: 1
                    font: VRLTextStyle.size1Regular.font
                    color: Qt.rgba(1, 1, 1, 0.6)
                }
                Text {
                    id: hintLink
                    objectName: root.accessibilityPrefix + ".btn.hint"
                    text: root.model.hintLinkTitle
                    textFormat: Text.PlainText
                    maximumLineCount: 1
                    font.family: VRLTextStyle.size1Regular.font.family
                    font.pixelSize: VRLTextStyle.size1Regular.font.pixelSize
                    font.underline: true
                    color: "white"
                    opacity: hintArea.containsMouse ? 1 : 0.85
                    Behavior on opacity { NumberAnimation { duration: 80; easing.type: Easing.InOutQuad } }
                    Accessible.role: Accessible.Link
                    Accessible.name: text
                    Accessible.onPressAction: root.model.hintLink()
                    MouseArea {
                        id: hintArea
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: root.model.hintLink()
                    }
                }
            }
        }

        // Dismiss: the cross inside the countdown ring, which starts at the top and grows
        // clockwise.
        Item {
            id: dismissButton
            objectName: root.accessibilityPrefix + ".btn.dismiss"
            anchors.verticalCenter: parent.verticalCenter
            width: 28
            height: 28
            Accessible.role: Accessible.Button
            Accessible.name: root.dismissAccessibilityLabel
            Accessible.onPressAction: root.model.dismiss()
            readonly property real progress: Math.max(0, Math.min(1, root.model.dismissProgress))
            onProgressChanged: ring.requestPaint()

            Canvas {
                id: ring
                objectName: root.accessibilityPrefix + ".ring"
                anchors.fill: parent
                onPaint: {
                    const ctx = getContext("2d");
                    ctx.reset();
                    const p = dismissButton.progress;
                    if (p <= 0)
                        return;
                    ctx.strokeStyle = Qt.rgba(1, 1, 1, 0.4);
                    ctx.lineWidth = 1;
                    ctx.lineCap = "butt";
                    ctx.beginPath();
                    ctx.arc(width / 2, height / 2, width / 2 - 0.5, -Math.PI / 2, -Math.PI / 2 + p * 2 * Math.PI, false);
                    ctx.stroke();
                }
            }
            Text {
                anchors.centerIn: parent
                text: "\u2715"
                textFormat: Text.PlainText
                font: VRLTextStyle.size2Medium.font
                color: "white"
                opacity: dismissArea.containsMouse ? 0.75 : 1
                Behavior on opacity { NumberAnimation { duration: 80; easing.type: Easing.InOutQuad } }
            }
            MouseArea {
                id: dismissArea
                anchors.fill: parent
                hoverEnabled: true
                // The hit area is the circle inside the square.
                onClicked: mouse => {
                    const dx = mouse.x - width / 2, dy = mouse.y - height / 2;
                    if (dx * dx + dy * dy <= (width / 2) * (width / 2))
                        root.model.dismiss();
                }
            }
        }
    }
}
