// The microphone warning card: the banner card configured for `warning` (a case name). The
// countdown inputs are carried for the panel; the card draws neither and runs no countdown.
import QtQuick
import Vorela.DictationFlow
import Vorela.AppUI.Controls

BannerCardView {
    id: root
    property string warning
    property real countdownProgress: 0
    property bool isCountdownPaused: false
    signal primaryActionRequested()
    signal dismissRequested()

    objectName: "dictation.pill.microphoneWarning"
    content: DictationFlowTexts.microphoneWarningCard(warning)
    onPrimaryAction: root.primaryActionRequested()
    onClose: root.dismissRequested()
}
