// The dictation demo: an introduction, then the chat and mail windows the user dictates into,
// with the navigation row, the title, the action area that follows the field's state and one
// overlay for the hints (microphone, idle keyboard hint, info popover, click tooltip). All logic
// is the view model's; the view keeps hover, pin and fade-in flags only.
import QtQuick
import QtQuick.Shapes
import Vorela.DesignKit
import Vorela.OnboardingFlow

Rectangle {
    id: root

    property QtObject viewModel
    property QtObject nodeView

    property bool isInfoHovered: false
    property bool isInfoPinned: false
    property bool showDemoTitle: false
    property bool showDemoCard: false
    property bool showTransNext: false

    readonly property bool inDemo: viewModel && viewModel.stage === "demo"
    readonly property string step: viewModel ? viewModel.currentDemo : "slack"
    readonly property string inputState: viewModel ? viewModel.inputState : "prompt"
    // The caps of the keys this session holds to dictate ("fn": no setting, the picture's own).
    readonly property var sessionKeys: viewModel ? Array.from(viewModel.displayKeys).filter(k => k !== "fn") : []
    readonly property bool isInfoPopoverVisible: inputState === "idle" && (isInfoHovered || isInfoPinned)
                                                 && !(viewModel && viewModel.showIdleKeyboardHint)
    // The slide between the windows: 0.4 s forward, 0.3 s back.
    readonly property int slideDuration: step === "email" ? 400 : 300

    objectName: "onboarding.dictationDemo"
    color: VRLColor.backgroundPrimary

    DemoHintAnchorKey {
        id: demoAnchors
    }

    Component.onCompleted: {
        if (viewModel)
            viewModel.onAppear();
        fadeIn.restart();
    }
    Component.onDestruction: if (viewModel) viewModel.onDisappear()
    Window.onActiveChanged: if (viewModel) viewModel.handleWindowFocusChange(Window.active)

    Connections {
        target: root.viewModel
        function onStageChanged() { fadeIn.restart() }
    }

    // Title, then the picture, then the transition stage's Next button.
    ParallelAnimation {
        id: fadeIn
        ScriptAction { script: { root.showDemoTitle = true; root.showDemoCard = false; root.showTransNext = false } }
        NumberAnimation { target: titleBlock; property: "opacity"; from: 0; to: 1; duration: 900; easing.type: Easing.InOutQuad }
        SequentialAnimation {
            PropertyAction { target: demoArea; property: "opacity"; value: 0 }
            PauseAnimation { duration: 650 }
            ScriptAction { script: root.showDemoCard = true }
            NumberAnimation { target: demoArea; property: "opacity"; to: 1; duration: 900; easing.type: Easing.InOutQuad }
        }
        SequentialAnimation {
            PropertyAction { target: transNext; property: "opacity"; value: 0 }
            PauseAnimation { duration: 1300 }
            ScriptAction { script: root.showTransNext = true }
            NumberAnimation { target: transNext; property: "opacity"; to: 1; duration: 800; easing.type: Easing.InOutQuad }
        }
    }

    Column {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.topMargin: 24
        spacing: 24

        Item {
            objectName: "navigationRow"
            x: 40
            width: parent.width - 80
            height: 20
            OnboardingTopNavButton {
                objectName: "backButton"
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                titleKey: "onboarding.footer.back"
                leadingArrow: true
                visible: root.inDemo ? root.step === "email" : (root.nodeView !== null && root.nodeView.hasBack)
                onClicked: root.inDemo ? root.viewModel.goBack() : root.nodeView.back()
            }
            OnboardingTopNavButton {
                objectName: "skipButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                titleKey: "onboarding.footer.skip"
                visible: root.inDemo
                onClicked: root.viewModel.advance()
            }
        }

        Column {
            id: contentColumn
            width: parent.width
            spacing: 24

            Column {
                id: titleBlock
                objectName: "titleBlock"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(520, parent.width)
                spacing: 8
                Text {
                    objectName: "title"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: root.viewModel ? OnboardingStrings.text(root.viewModel.titleKey) : ""
                    textFormat: Text.PlainText
                    font.pixelSize: root.inDemo ? 24 : 32
                    font.weight: Font.DemiBold
                    font.letterSpacing: root.inDemo ? 0 : -0.64
                    color: VRLColor.textPrimary
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    objectName: "subtitle"
                    visible: root.viewModel !== null && root.viewModel.subtitleKey.length > 0
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: visible ? OnboardingStrings.text(root.viewModel.subtitleKey) : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 16
                    font.weight: Font.Medium
                    font.letterSpacing: -0.32
                    color: VRLColor.textSecondary
                }
            }

            Item {
                id: demoArea
                objectName: "demoArea"
                anchors.horizontalCenter: parent.horizontalCenter
                width: root.inDemo ? 496 : 350
                height: root.inDemo ? 320 : 350

                OnboardingAnimationView {
                    objectName: "transitionAnimation"
                    visible: !root.inDemo
                    anchors.fill: parent
                    resourceName: "onboarding_dictation_loop"
                    loops: true
                    fills: false
                    Accessible.ignored: true
                }

                SlackMockupView {
                    id: chat
                    visible: root.inDemo && opacity > 0
                    x: root.step === "slack" ? 0 : -demoArea.width
                    opacity: root.step === "slack" ? 1 : 0
                    Behavior on x { NumberAnimation { duration: root.slideDuration; easing.type: Easing.InOutQuad } }
                    Behavior on opacity { NumberAnimation { duration: root.slideDuration; easing.type: Easing.InOutQuad } }
                    inputState: root.step === "slack" ? root.inputState : "prompt"
                    transcript: root.step === "slack" && root.viewModel ? root.viewModel.displayedText : ""
                    meter: root.viewModel ? root.viewModel.levelMeter : null
                    shouldWiggle: root.step === "slack" && root.viewModel !== null && root.viewModel.shouldWiggleField
                    hintAnchors: root.inDemo && root.step === "slack" ? demoAnchors : null
                    onFocusRequested: root.viewModel.focusField()
                }
                EmailMockupView {
                    id: mail
                    visible: root.inDemo && opacity > 0
                    x: root.step === "email" ? 0 : demoArea.width
                    opacity: root.step === "email" ? 1 : 0
                    Behavior on x { NumberAnimation { duration: root.slideDuration; easing.type: Easing.InOutQuad } }
                    Behavior on opacity { NumberAnimation { duration: root.slideDuration; easing.type: Easing.InOutQuad } }
                    inputState: root.step === "email" ? root.inputState : "prompt"
                    transcript: root.step === "email" && root.viewModel ? root.viewModel.displayedText : ""
                    meter: root.viewModel ? root.viewModel.levelMeter : null
                    shouldWiggle: root.step === "email" && root.viewModel !== null && root.viewModel.shouldWiggleField
                    hintAnchors: root.inDemo && root.step === "email" ? demoAnchors : null
                    onFocusRequested: root.viewModel.focusField()
                }
            }

            Item {
                id: actionArea
                objectName: "actionArea"
                anchors.horizontalCenter: parent.horizontalCenter
                width: parent.width
                height: Math.max(56, transNext.visible ? transNext.height : 0, hintLoader.item ? hintLoader.item.height : 0,
                                 finished.visible ? finished.height : 0)

                OnboardingNextButton {
                    id: transNext
                    objectName: "transitionNextButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: !root.inDemo
                    enabled: root.showTransNext
                    titleKey: "onboarding.footer.next"
                    onClicked: root.viewModel.advance()
                }
                Loader {
                    id: hintLoader
                    anchors.horizontalCenter: parent.horizontalCenter
                    active: root.inDemo && (root.inputState === "idle" || root.inputState === "dictating")
                    sourceComponent: DemoShortcutHint {
                        objectName: "shortcutHint"
                        displayKeys: root.viewModel ? root.viewModel.displayKeys : []
                        bindText: root.viewModel ? root.viewModel.bindText : ""
                        isRecording: root.viewModel !== null && root.viewModel.isRecording
                        idleSuffixKey: root.step === "email" ? "onboarding.demo.email.hint.suffix" : "onboarding.demo.slack.hint.suffix"
                        hintAnchors: demoAnchors
                        onInfoHoverChanged: function (hovered) {
                            root.isInfoHovered = hovered;
                            if (hovered)
                                root.viewModel.resumeIdleHintTimer();
                        }
                        onInfoTapped: {
                            root.isInfoPinned = !root.isInfoPinned;
                            root.viewModel.resumeIdleHintTimer();
                        }
                    }
                }
                // Why the last try gave no text; the hint below asks for the next one.
                Text {
                    objectName: "failureMessage"
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.bottom: parent.top
                    anchors.bottomMargin: 4
                    visible: root.inDemo && root.inputState === "idle" && text !== ""
                    text: root.viewModel ? root.viewModel.failureText : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    color: VRLColor.textSecondary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Text {
                    objectName: "processingMessage"
                    anchors.horizontalCenter: parent.horizontalCenter
                    height: 56
                    verticalAlignment: Text.AlignVCenter
                    visible: root.inDemo && root.inputState === "processing"
                    text: OnboardingStrings.text(root.step === "email" ? "onboarding.demo.email.processingMessage"
                                                                       : "onboarding.demo.slack.processingMessage")
                    textFormat: Text.PlainText
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    font.letterSpacing: -0.32
                    color: VRLColor.textPrimary
                }
                Column {
                    id: finished
                    objectName: "finishedArea"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: root.inDemo && root.inputState === "finished"
                    spacing: 16
                    Text {
                        objectName: "finishedMessage"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: OnboardingStrings.text(root.step === "email" ? "onboarding.demo.email.finished"
                                                                           : "onboarding.demo.slack.finished")
                        textFormat: Text.PlainText
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                        font.letterSpacing: -0.32
                        color: VRLColor.textPrimary
                    }
                    OnboardingNextButton {
                        objectName: "finishedNextButton"
                        anchors.horizontalCenter: parent.horizontalCenter
                        titleKey: "onboarding.footer.next"
                        onClicked: root.viewModel.advance()
                    }
                }
            }
        }
    }

    // The hints, over everything; at most one shows.
    Item {
        id: overlay
        objectName: "hintOverlay"
        anchors.fill: parent

        readonly property bool showsMicrophone: root.viewModel !== null && root.viewModel.showMicPermissionError
        readonly property bool showsIdleHint: !showsMicrophone && root.viewModel !== null && root.viewModel.showIdleKeyboardHint
        readonly property bool showsInfo: !showsMicrophone && !showsIdleHint && root.isInfoPopoverVisible
                                          && demoAnchors.infoIcon !== null
        readonly property bool showsTooltip: !showsMicrophone && !showsIdleHint && !showsInfo && root.viewModel !== null
                                             && root.viewModel.showPromptTooltip && demoAnchors.clickBox !== null

        // In the overlay's (the screen's) coordinates. Reading every ancestor's position makes
        // the rectangle follow the slide, the bounce and any layout change.
        function rectOf(item) {
            if (!item)
                return Qt.rect(0, 0, 0, 0);
            let x = 0;
            let y = 0;
            for (let p = item; p && p !== root; p = p.parent) {
                x += p.x;
                y += p.y;
            }
            return Qt.rect(x, y, item.width, item.height);
        }
        function centreX(x, low) {
            return Math.min(Math.max(x, low), width - low);
        }
        readonly property rect keyCapRect: rectOf(demoAnchors.keyCap)
        readonly property rect infoRect: rectOf(demoAnchors.infoIcon)
        readonly property rect clickRect: rectOf(demoAnchors.clickBox)

        OnboardingMicPermissionOverlay {
            objectName: "microphoneOverlay"
            anchors.fill: parent
            visible: overlay.showsMicrophone
            onGrantPermission: root.viewModel.grantMicrophonePermission()
            onDismiss: root.viewModel.dismissMicPermissionError()
        }

        Item {
            objectName: "idleKeyboardHint"
            anchors.fill: parent
            visible: opacity > 0
            opacity: overlay.showsIdleHint ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
            Rectangle {
                objectName: "idleBackdrop"
                anchors.fill: parent
                color: Qt.rgba(0, 0, 0, 0.55)
                TapHandler {
                    onTapped: {
                        if (!root.viewModel.showIdleKeyboardHint)
                            return;
                        root.viewModel.dismissIdleKeyboardHint();
                        root.viewModel.startIdleTimer();
                    }
                }
            }
            DemoKeyboardHintPopover {
                objectName: "idlePopover"
                visible: demoAnchors.keyCap !== null
                titleKey: "onboarding.demo.idle.keyboardHint"
                keys: root.sessionKeys
                bindText: root.viewModel ? root.viewModel.bindText : ""
                videoWidth: 224
                videoHeight: 140
                x: overlay.centreX(overlay.keyCapRect.x + overlay.keyCapRect.width / 2, 132) - width / 2
                y: overlay.keyCapRect.y - 16 - 116 - height / 2
            }
        }

        DemoKeyboardHintPopover {
            objectName: "infoPopover"
            keys: root.sessionKeys
            bindText: root.viewModel ? root.viewModel.bindText : ""
            enabled: false
            visible: opacity > 0
            opacity: overlay.showsInfo ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.InOutQuad } }
            videoWidth: 224
            videoHeight: 140
            x: overlay.centreX(overlay.infoRect.x + overlay.infoRect.width / 2, 132) - width / 2
            y: overlay.infoRect.y - 16 - 82 - height / 2
        }

        Item {
            id: tooltip
            objectName: "promptTooltip"
            visible: opacity > 0
            opacity: overlay.showsTooltip ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
            width: nudge.implicitWidth + 24
            height: nudge.implicitHeight + 24
            x: root.step === "email" ? overlay.clickRect.x + 16
                                     : overlay.centreX(overlay.clickRect.x + 110, 130) - width / 2
            y: root.step === "email" ? overlay.clickRect.y + overlay.clickRect.height - 16 - height
                                     : overlay.clickRect.y + overlay.clickRect.height + 44 - height / 2

            VRLGlow {
                x: 0
                y: 4
                width: parent.width
                height: parent.height
                glowRadius: 6
                cornerRadius: 16 + glowRadius
                color: Qt.rgba(0, 0, 0, 0.1)
            }
            Shape {
                anchors.fill: parent
                layer.enabled: true
                layer.samples: 4
                ShapePath {
                    fillColor: VRLColor.surface_0_100
                    strokeColor: VRLColor.borderPrimary
                    strokeWidth: 0.7
                    startX: 16; startY: 0
                    PathLine { x: tooltip.width - 2; y: 0 }
                    PathArc { x: tooltip.width; y: 2; radiusX: 2; radiusY: 2 }
                    PathLine { x: tooltip.width; y: tooltip.height - 16 }
                    PathArc { x: tooltip.width - 16; y: tooltip.height; radiusX: 16; radiusY: 16 }
                    PathLine { x: 16; y: tooltip.height }
                    PathArc { x: 0; y: tooltip.height - 16; radiusX: 16; radiusY: 16 }
                    PathLine { x: 0; y: 16 }
                    PathArc { x: 16; y: 0; radiusX: 16; radiusY: 16 }
                }
            }
            Text {
                id: nudge
                objectName: "promptNudge"
                x: 12
                y: 12
                text: OnboardingStrings.text("onboarding.demo.prompt.nudge")
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.letterSpacing: -0.28
                color: VRLColor.textPrimary
            }
        }
    }
}
