// The read-aloud practice: a title, a window-like card with the sample passage to select, and
// under it the shortcut to press, then the completion line with Next. The listening pill floats
// at the card's bottom while the passage is read; nudges appear over the screen. Every action is
// one call of the view model; the view keeps only its fade-ins and the info hover.
import QtQuick
import Vorela.AppUI
import Vorela.AppUI.Controls
import Vorela.DesignKit
import Vorela.OnboardingFlow

Rectangle {
    id: root

    property QtObject viewModel
    property QtObject nodeView
    readonly property string voiceID: nodeView && nodeView.arguments.voiceID !== undefined
        ? nodeView.arguments.voiceID : ""
    property bool showTitle: false
    property bool showCard: false
    property bool isInfoHovered: false
    readonly property string step: viewModel ? viewModel.step : "selectText"
    readonly property var keys: viewModel ? viewModel.shortcutKeys : []
    readonly property string bindText: viewModel ? viewModel.bindText : ""
    readonly property bool isOptionA: isOptionAKeys(keys)

    objectName: "onboarding.listeningDemo"
    color: VRLColor.backgroundPrimary

    // Exactly two parts: "a" and the Option key by any of its names; these get the key art.
    function isOptionAKeys(parts) {
        if (!parts || parts.length !== 2)
            return false;
        const lower = Array.from(parts).map(k => String(k).toLowerCase());
        const modifier = p => p === "\u2325" || p === "option" || p === "alt";
        return (lower[0] === "a" && modifier(lower[1])) || (lower[1] === "a" && modifier(lower[0]));
    }

    function escaped(value) {
        return String(value).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
            .replace(/"/g, "&quot;").replace(/\n/g, "<br>");
    }
    // The first "highlighting" underlined in the primary colour.
    function emphasisedSubtitle(value) {
        const at = value.indexOf("highlighting");
        if (at < 0)
            return "<font color=\"" + VRLColor.textSecondary + "\">" + escaped(value) + "</font>";
        return "<font color=\"" + VRLColor.textSecondary + "\">" + escaped(value.substring(0, at)) + "</font>"
            + "<u><font color=\"" + VRLColor.textPrimary + "\">highlighting</font></u>"
            + "<font color=\"" + VRLColor.textSecondary + "\">" + escaped(value.substring(at + 12)) + "</font>";
    }

    Component.onCompleted: {
        if (viewModel)
            viewModel.onAppear(voiceID);
        intro.start();
    }
    Component.onDestruction: {
        // A cut-short intro still ends with the demonstration, which leaving then stops.
        if (intro.running) {
            intro.stop();
            if (viewModel)
                viewModel.startGhostHighlight();
        }
        if (viewModel) {
            viewModel.onDisappear();
            viewModel.postPlayerShouldDismiss();
        }
    }

    FocusChangedModifier {
        onFocusChanged: (focused) => { if (root.viewModel) root.viewModel.handleFocusChange(focused) }
    }

    SequentialAnimation {
        id: intro
        ScriptAction { script: { root.showTitle = false; root.showCard = false } }
        ScriptAction { script: root.showTitle = true }
        PauseAnimation { duration: 700 }
        ScriptAction { script: root.showCard = true }
        PauseAnimation { duration: 850 }
        ScriptAction { script: if (root.viewModel) root.viewModel.startGhostHighlight() }
    }

    Column {
        id: main
        anchors.fill: parent
        spacing: 0

        Item {
            width: parent.width
            height: 20 + 24
            OnboardingTopNavButton {
                objectName: "skipButton"
                anchors.right: parent.right
                anchors.rightMargin: 40
                y: 24
                height: 20
                titleKey: "onboarding.footer.skip"
                onClicked: if (root.viewModel) root.viewModel.completeDemo()
            }
        }

        Column {
            id: content
            anchors.horizontalCenter: parent.horizontalCenter
            topPadding: 24
            spacing: 24

            Column {
                objectName: "titleBlock"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(560, root.width - 80)
                spacing: 8
                opacity: root.showTitle ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 900; easing.type: Easing.InOutQuad } }

                Text {
                    objectName: "title"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: OnboardingStrings.text("onboarding.listeningDemo.title")
                    textFormat: Text.PlainText
                    font.pixelSize: 28
                    font.weight: Font.DemiBold
                    font.letterSpacing: -0.56
                    color: VRLColor.textPrimary
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    objectName: "subtitle"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    // Our own table's text, escaped before it is styled.
                    text: root.emphasisedSubtitle(OnboardingStrings.text("onboarding.listeningDemo.subtitle"))
                    textFormat: Text.StyledText
                    font.pixelSize: 16
                    font.weight: Font.Medium
                    font.letterSpacing: -0.32
                    color: VRLColor.textSecondary
                    Accessible.name: OnboardingStrings.text("onboarding.listeningDemo.subtitle")
                }
            }

            Item {
                id: card
                objectName: "sampleCard"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 496
                height: 300
                opacity: root.showCard ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 900; easing.type: Easing.InOutQuad } }

                Rectangle {
                    id: cardFace
                    anchors.fill: parent
                    radius: 16
                    color: VRLColor.surface_0_80
                    clip: true

                    Item {
                        id: windowBar
                        width: parent.width
                        height: 56
                        Accessible.ignored: true
                        Row {
                            x: 20
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 8
                            Repeater {
                                model: 3
                                Rectangle { width: 12; height: 12; radius: 6; color: VRLColor.surface_10_60 }
                            }
                        }
                        Rectangle {
                            x: 20
                            y: parent.height
                            width: parent.width - 40
                            height: 1
                            color: VRLColor.borderPrimary
                        }
                    }

                    SelectableSampleTextView {
                        id: sample
                        objectName: "sampleTextView"
                        x: 0
                        y: 57
                        width: parent.width
                        height: parent.height - 57
                        text: root.viewModel ? root.viewModel.sampleText : ""
                        ghostStart: root.viewModel ? root.viewModel.ghostHighlightStart : 0
                        ghostLength: root.viewModel ? root.viewModel.ghostHighlightLength : 0
                        wordStart: root.viewModel ? root.viewModel.wordHighlightStart : -1
                        wordLength: root.viewModel ? root.viewModel.wordHighlightLength : 0
                        isSelectable: true
                        pointerHandZone: pillZone
                        onSelectionReported: (text, location) => {
                            if (root.viewModel)
                                root.viewModel.handleSelectionChanged(text, location);
                        }
                    }
                }

                PointerHandZone { id: pillZone }

                Item {
                    id: pillSlot
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: pill.implicitWidth
                    height: pill.implicitHeight
                    readonly property bool shown: root.viewModel ? root.viewModel.showListeningPill : false
                    y: shown ? parent.height - height - 16 : parent.height
                    opacity: shown ? 1 : 0
                    visible: opacity > 0
                    Behavior on y { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }
                    Behavior on opacity { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }

                    PointerHandZoneMarker {
                        anchors.fill: parent
                        zone: pillZone
                    }
                    DemoListeningPill {
                        id: pill
                        anchors.fill: parent
                        isBuffering: root.viewModel ? root.viewModel.isBuffering : false
                        isPlaying: root.viewModel ? root.viewModel.isPlaybackActive : false
                        elapsedSeconds: root.viewModel ? root.viewModel.playbackSeconds : 0
                        onTogglePlayback: if (root.viewModel) root.viewModel.togglePlayback()
                        onClose: if (root.viewModel) root.viewModel.closeListeningPill()
                    }
                }
            }

            Item {
                id: stepBlock
                objectName: "stepBlock"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.max(shortcutBlock.implicitWidth, completionBlock.implicitWidth)
                height: Math.max(104, shortcutBlock.visible ? shortcutBlock.implicitHeight : 0,
                                 completionBlock.visible ? completionBlock.implicitHeight : 0)

                Column {
                    id: shortcutBlock
                    objectName: "shortcutBlock"
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 16
                    opacity: root.step === "pressShortcut" ? 1 : 0
                    visible: opacity > 0
                    Behavior on opacity { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }

                    Row {
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 6
                        Text {
                            objectName: "instruction"
                            anchors.verticalCenter: parent.verticalCenter
                            text: root.bindText.length > 0 ? root.escaped(root.bindText)
                                : root.escaped(OnboardingStrings.text("onboarding.listeningDemo.shortcut.prefix"))
                                + "<b>" + root.escaped(root.keys.join(" + ")) + "</b>"
                                + root.escaped(OnboardingStrings.text("onboarding.listeningDemo.shortcut.suffix"))
                            textFormat: Text.StyledText
                            font.pixelSize: 16
                            font.weight: Font.Medium
                            font.letterSpacing: -0.32
                            color: VRLColor.textPrimary
                            Accessible.name: root.bindText.length > 0 ? root.bindText
                                : OnboardingStrings.text("onboarding.listeningDemo.shortcut.prefix")
                                + root.keys.join(" + ")
                                + OnboardingStrings.text("onboarding.listeningDemo.shortcut.suffix")
                        }
                        VRLSymbol {
                            objectName: "infoIcon"
                            anchors.verticalCenter: parent.verticalCenter
                            name: "info.circle"
                            font.pixelSize: 14
                            color: VRLColor.textSecondary
                            HoverHandler {
                                onHoveredChanged: {
                                    root.isInfoHovered = hovered;
                                    if (hovered && root.viewModel)
                                        root.viewModel.dismissKeyboardHint();
                                }
                            }
                        }
                    }

                    Row {
                        objectName: "optionAKeys"
                        visible: root.isOptionA
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 12
                        Image {
                            width: 56
                            height: 56
                            fillMode: Image.PreserveAspectFit
                            source: OnboardingScreenImages.url("onboarding_key_option")
                            sourceSize: Qt.size(112, 112)
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "+"
                            textFormat: Text.PlainText
                            font.pixelSize: 20
                            font.weight: Font.Medium
                            color: VRLColor.textSecondary
                        }
                        Image {
                            width: 56
                            height: 56
                            fillMode: Image.PreserveAspectFit
                            source: OnboardingScreenImages.url("onboarding_key_a")
                            sourceSize: Qt.size(112, 112)
                        }
                    }
                    KeyboardShortcutDisplay {
                        objectName: "shortcutKeys"
                        visible: !root.isOptionA
                        anchors.horizontalCenter: parent.horizontalCenter
                        keys: root.keys
                        keySize: 44
                        highlighted: false
                        pressed: false
                        showSeparator: true
                        style: "solid"
                    }
                }

                ListeningKeyboardHintPopover {
                    objectName: "keyboardHintPopover"
                    keys: root.keys
                    bindText: root.bindText
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: -270
                    contentWidth: 264
                    opacity: root.isInfoHovered && shortcutBlock.visible ? 1 : 0
                    visible: opacity > 0
                    z: 2
                    Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.InOutQuad } }
                }

                Column {
                    id: completionBlock
                    objectName: "completionBlock"
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 16
                    opacity: root.step === "playing" || root.step === "finished" ? 1 : 0
                    visible: opacity > 0
                    Behavior on opacity { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }

                    Text {
                        objectName: "finishedText"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: OnboardingStrings.text("onboarding.listeningDemo.finished")
                        textFormat: Text.PlainText
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                        font.letterSpacing: -0.32
                        color: VRLColor.textPrimary
                    }
                    OnboardingNextButton {
                        objectName: "nextButton"
                        anchors.horizontalCenter: parent.horizontalCenter
                        titleKey: "onboarding.footer.next"
                        isEnabled: true
                        onClicked: if (root.viewModel) root.viewModel.completeDemo()
                    }
                }
            }
        }
    }

    Item {
        id: hintLayer
        anchors.centerIn: parent
        anchors.verticalCenterOffset: 64
        width: nudge.implicitWidth
        height: nudge.implicitHeight
        readonly property bool nudgeShown: root.viewModel ? root.viewModel.showSelectTextNudge : false
        readonly property bool idleShown: !nudgeShown && (root.viewModel ? root.viewModel.showIdleKeyboardHint : false)

        DemoHintTooltip {
            id: nudge
            objectName: "selectNudge"
            anchors.centerIn: parent
            text: "Please select some text to listen"
            opacity: hintLayer.nudgeShown ? 1 : 0
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }
            onClicked: if (root.viewModel) root.viewModel.dismissSelectTextNudge()
        }
        DemoHintTooltip {
            objectName: "idleHint"
            anchors.centerIn: parent
            text: "Try highlighting any sentence"
            opacity: hintLayer.idleShown ? 1 : 0
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }
            onClicked: {
                if (!root.viewModel)
                    return;
                root.viewModel.showIdleKeyboardHint = false;
                root.viewModel.restartIdleHintTimer();
            }
        }
    }
}
