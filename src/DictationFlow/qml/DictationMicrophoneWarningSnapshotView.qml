// The warning card for `warning` at a fixed 360-point width with 10 points around it.
import QtQuick

Item {
    id: root
    property string warning
    width: 360
    implicitWidth: 360
    implicitHeight: card.implicitHeight + 20
    height: implicitHeight

    DictationMicrophoneWarningTooltipView {
        id: card
        x: 10; y: 10
        width: root.width - 20
        warning: root.warning
        countdownProgress: 1.0
    }
}
