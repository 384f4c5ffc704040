// Nothing was heard: the note and a try-again link.
import QtQuick
import Vorela.DictationFlow

TooltipCapsule {
    id: root
    signal tryAgain()
    fixedWidth: false
    readonly property real besideMessage: icon.width + 6 + 6 + tryAgainLink.width
    idealContentWidth: besideMessage + note.implicitWidth

    TooltipSeverityIcon { id: icon; severity: "info"; anchors.verticalCenter: parent.verticalCenter }
    TooltipMessage { id: note; text: DictationFlowTexts.text("dictation.pill.tooltip.noSpeech"); room: root.width - 24 - root.besideMessage }
    TooltipLinkButton {
        id: tryAgainLink
        objectName: "dictation.pill.btn.noSpeechTryAgain"
        anchors.verticalCenter: parent.verticalCenter
        text: DictationFlowTexts.text("dictation.pill.tooltip.noSpeech.tryAgain")
        onClicked: root.tryAgain()
    }
}
