// The warning panel's content: with a warning, the card for it with 10 points of transparent
// padding on every side; without, a transparent 1 by 1 point view.
import QtQuick

Item {
    id: root

    property QtObject model
    readonly property bool hasWarning: model ? model.warning !== "" : false

    implicitWidth: hasWarning ? card.implicitWidth + 20 : 1
    implicitHeight: hasWarning ? card.implicitHeight + 20 : 1

    // Without a compositing manager the window is cut to the card (its plate's corners).
    property bool composited: true
    readonly property list<Item> formParts: [card]

    DictationMicrophoneWarningTooltipView {
        id: card
        x: 10
        y: 10
        visible: root.hasWarning
        readonly property real formRadius: 20
        warning: root.model ? root.model.warning : ""
        countdownProgress: root.model ? root.model.countdownProgress : 1
        isCountdownPaused: root.model ? root.model.isCountdownPaused : false
        onPrimaryActionRequested: root.model.primaryAction()
        onDismissRequested: root.model.dismiss()
    }
}
