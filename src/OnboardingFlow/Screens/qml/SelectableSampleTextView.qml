// The sample passage: a read-only plain text the pointer selects (offsets in UTF-16 units of
// `text`), a demonstration selection with a handle at each end, and a rounded box behind the
// spoken word, one per line it covers. A control floating over the text keeps the pointing hand
// through the zone's marker, whose cursor sits above the text's I-beam.
import QtQuick
import Vorela.DesignKit
import Vorela.OnboardingFlow

Item {
    id: root

    property string text
    property font font: Qt.font({pixelSize: 16, weight: Font.Normal})
    // Length 0: none.
    property int ghostStart: 0
    property int ghostLength: 0
    // Start -1: none.
    property int wordStart: -1
    property int wordLength: 0
    property bool isSelectable: true
    property QtObject pointerHandZone: null
    readonly property alias textEdit: edit
    readonly property var wordRects: spanRects(wordStart, wordLength, true)
    readonly property var ghostRects: ghostLength > 0 ? spanRects(ghostStart, ghostLength, false) : []
    property bool hadWord: false

    signal selectionReported(string text, int location)

    readonly property real horizontalInset: 2
    readonly property real verticalInset: 2

    // The part of [start, start + length) inside the text; none when empty or out of range.
    function clampedSpan(start, length, wholeOnly) {
        if (start < 0 || length <= 0)
            return null;
        // The text item's own length: it may not hold `text` yet.
        const size = edit.length;
        const end = start + length;
        if (wholeOnly && end > size)
            return null;
        const lower = Math.min(start, size);
        const upper = Math.min(end, size);
        return upper > lower ? {lower: lower, upper: upper} : null;
    }

    // One box per line the span covers, in the text item's coordinates.
    function spanRects(start, length, wholeOnly) {
        edit.contentHeight; edit.width; // laid out again: boxes again
        const span = clampedSpan(start, length, wholeOnly);
        if (!span)
            return [];
        const lineHeight = metrics.height;
        const lines = [];
        let current = null;
        for (let i = span.lower; i < span.upper; ++i) {
            const here = edit.positionToRectangle(i);
            const next = edit.positionToRectangle(i + 1);
            const right = next.y === here.y ? next.x : here.x + metrics.advanceWidth(text.charAt(i));
            if (!current || current.y !== here.y) {
                current = {x: here.x, y: here.y, right: right, height: Math.min(lineHeight, here.height)};
                lines.push(current);
            } else {
                current.right = Math.max(current.right, right);
            }
        }
        return lines.map(l => Qt.rect(l.x, l.y, Math.max(0, l.right - l.x), l.height));
    }

    function reportSelection() {
        const lower = edit.selectionStart;
        const upper = edit.selectionEnd;
        if (upper > lower)
            root.selectionReported(root.text.substring(lower, upper), lower);
        else
            root.selectionReported("", 0);
    }

    // The first spoken word replaces the selection look.
    onWordStartChanged: {
        if (wordStart >= 0 && !hadWord)
            edit.deselect();
        hadWord = wordStart >= 0;
    }

    FontMetrics {
        id: metrics
        font: root.font
    }

    SampleTextFormatter {
        id: formatter
        document: edit.textDocument
        lineSpacing: 6
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: edit.height
        interactive: false
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        WheelHandler {
            enabled: scroller.contentHeight > scroller.height
            onWheel: (event) => scroller.contentY = Math.max(0, Math.min(scroller.contentHeight - scroller.height,
                                                                         scroller.contentY - event.angleDelta.y / 2))
        }

        Repeater {
            model: root.ghostRects
            Rectangle {
                objectName: "ghostBox"
                required property rect modelData
                x: edit.x + modelData.x
                y: edit.y + modelData.y
                width: modelData.width
                height: modelData.height
                color: Qt.rgba(VRLColor.commonElectricPrimary.r, VRLColor.commonElectricPrimary.g,
                               VRLColor.commonElectricPrimary.b, 0.35 * 0.85)
            }
        }

        Repeater {
            model: root.wordRects
            Rectangle {
                objectName: "wordBox"
                required property rect modelData
                x: edit.x + modelData.x - root.horizontalInset
                y: edit.y + modelData.y - root.verticalInset
                width: modelData.width + 2 * root.horizontalInset
                height: modelData.height + 2 * root.verticalInset
                radius: 4
                color: VRLColor.cursorPrimary
            }
        }

        TextEdit {
            id: edit
            objectName: "sampleText"
            x: 8
            y: 8
            width: scroller.width - 16
            text: root.text
            textFormat: TextEdit.PlainText
            font: root.font
            color: VRLColor.textPrimary
            selectionColor: Qt.rgba(VRLColor.commonElectricPrimary.r, VRLColor.commonElectricPrimary.g,
                                    VRLColor.commonElectricPrimary.b, 0.35)
            selectedTextColor: VRLColor.textPrimary
            wrapMode: TextEdit.Wrap
            readOnly: true
            selectByMouse: root.isSelectable
            selectByKeyboard: root.isSelectable
            activeFocusOnPress: root.isSelectable
            leftPadding: 4
            rightPadding: 4
            bottomPadding: 8
            Accessible.role: Accessible.StaticText
            Accessible.name: root.text

            onTextChanged: Qt.callLater(formatter.apply)
            onSelectionStartChanged: Qt.callLater(root.reportSelection)
            onSelectionEndChanged: Qt.callLater(root.reportSelection)

            HoverHandler {
                id: hover
                cursorShape: root.isSelectable ? Qt.IBeamCursor : Qt.ArrowCursor
            }
        }

        Image {
            objectName: "startHandle"
            readonly property rect first: root.ghostRects.length > 0 ? root.ghostRects[0] : Qt.rect(0, 0, 0, 0)
            visible: root.ghostRects.length > 0
            source: OnboardingScreenImages.url("onboarding_selection_start")
            x: edit.x + first.x - 4
            y: edit.y + first.y - 10
            width: 8
            height: 30
            fillMode: Image.PreserveAspectFit
            sourceSize: Qt.size(16, 60)
        }
        Image {
            objectName: "finishHandle"
            readonly property rect last: root.ghostRects.length > 0 ? root.ghostRects[root.ghostRects.length - 1]
                                                                   : Qt.rect(0, 0, 0, 0)
            visible: root.ghostRects.length > 0
            source: OnboardingScreenImages.url("onboarding_selection_finish")
            x: edit.x + last.x + last.width - 4
            y: edit.y + last.y + last.height - 20
            width: 8
            height: 30
            fillMode: Image.PreserveAspectFit
            sourceSize: Qt.size(16, 60)
        }
    }
}
