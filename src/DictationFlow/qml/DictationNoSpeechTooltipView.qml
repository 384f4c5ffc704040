// Nothing was heard: the note and a try-again link.
import QtQuick
import Vorela.DictationFlow

TooltipCapsule {
    id: root
    signal tryAgain()

    TooltipSeverityIcon { severity: "info"; anchors.verticalCenter: parent.verticalCenter }
    TooltipText { text: DictationFlowTexts.text("dictation.pill.tooltip.noSpeech"); maximumLineCount: 1; anchors.verticalCenter: parent.verticalCenter }
    TooltipLinkButton {
        objectName: "dictation.pill.btn.noSpeechTryAgain"
        anchors.verticalCenter: parent.verticalCenter
        text: DictationFlowTexts.text("dictation.pill.tooltip.noSpeech.tryAgain")
        onClicked: root.tryAgain()
    }
}
