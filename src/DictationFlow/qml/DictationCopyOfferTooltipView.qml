// The offer to copy the finished transcript: one click copies, then the link turns into a
// checked "copied" note and stays so for this showing.
import QtQuick
import Vorela.DictationFlow
import Vorela.DesignKit

TooltipCapsule {
    id: root
    property bool didCopy: false
    signal copyText()
    objectName: "dictation.pill.tooltip.copyOffer"
    fixedWidth: false
    idealContentWidth: note.implicitWidth + 6 + copyButton.width

    TooltipMessage {
        id: note
        text: DictationFlowTexts.text("dictation.pill.dictationFinished")
        room: root.width - 24 - 6 - copyButton.width
    }
    Item {
        id: copyButton
        objectName: "dictation.pill.btn.copyText"
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: copyRow.implicitWidth
        implicitHeight: copyRow.implicitHeight
        width: implicitWidth
        height: implicitHeight
        readonly property color textColor: root.didCopy ? VRLColor.commonElectricSecondary : VRLColor.commonAlwaysWhite
        Accessible.role: Accessible.Button
        Accessible.name: DictationFlowTexts.text("dictation.pill.accessibility.copyText")
        Accessible.onPressAction: copyButton.activate()

        function activate() {
            if (root.didCopy)
                return;
            root.copyText();
            root.didCopy = true;
        }

        Row {
            id: copyRow
            spacing: 4
            opacity: !root.didCopy && copyHover.hovered ? 0.75 : 1
            Behavior on opacity { NumberAnimation { duration: 80; easing.type: Easing.InOutQuad } }
            TooltipText {
                anchors.verticalCenter: parent.verticalCenter
                baseStyle: VRLTextStyle.size3Regular
                text: DictationFlowTexts.text(root.didCopy ? "dictation.pill.copied" : "dictation.pill.copyText")
                color: copyButton.textColor
                underlined: !root.didCopy
                Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.InOutQuad } }
            }
            VRLSymbol {
                anchors.verticalCenter: parent.verticalCenter
                visible: root.didCopy
                name: "checkmark"
                font.pixelSize: 12
                font.bold: true
                color: copyButton.textColor
            }
        }
        HoverHandler { id: copyHover; cursorShape: Qt.PointingHandCursor }
        TapHandler { onTapped: copyButton.activate() }
    }
}
