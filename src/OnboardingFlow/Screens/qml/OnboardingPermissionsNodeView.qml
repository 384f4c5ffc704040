// The permissions step: the heading, one card per permission the chosen uses need and Next
// (disabled, with a tooltip, until they are in place) on the left; what the user is about to see
// for the permission asked next on the right, then a success animation; a dimmed "Restarting"
// overlay while the application relaunches itself.
import QtQuick
import Vorela.DesignKit
import Vorela.OnboardingFlow

Item {
    id: root

    property QtObject viewModel
    property QtObject nodeView
    property bool showNextTooltip: false
    readonly property bool requiresMicrophone: nodeView && nodeView.arguments
                                               && nodeView.arguments.requiresMicrophone !== undefined
                                               ? nodeView.arguments.requiresMicrophone
                                               : (viewModel ? viewModel.requiresMicrophone : false)
    readonly property string activePermission: viewModel ? viewModel.activePermission : "accessibility"
    readonly property bool allGranted: viewModel ? viewModel.allGranted : false
    // Which visual the right pane shows: "success", "microphoneAlert", "speechAlert" or "video".
    readonly property string visual: {
        if (!viewModel)
            return "video";
        if (allGranted)
            return "success";
        if (activePermission === "microphone"
                && (viewModel.microphonePromptWillAppear || viewModel.needsRestartForMicrophone))
            return "microphoneAlert";
        if (activePermission === "speechRecognition" && viewModel.speechRecognitionPromptWillAppear)
            return "speechAlert";
        return "video";
    }
    // Strings notify only when they change: the keyed views below are not rebuilt on every update.
    readonly property string videoKey: visual === "video" ? activePermission : ""
    readonly property string alertKey: visual === "microphoneAlert" || visual === "speechAlert" ? visual : ""
    readonly property var videos: ({
        accessibility: "onboarding_perm_anim_accessibility",
        microphone: "onboarding_perm_anim_microphone",
        screenRecording: "onboarding_perm_anim_screen_recording",
        speechRecognition: "onboarding_perm_anim_speech_recognition"
    })

    objectName: "onboarding.permissions"

    Component.onCompleted: if (viewModel) viewModel.startMonitoring(requiresMicrophone)
    Component.onDestruction: if (viewModel) viewModel.stopMonitoring()

    OnboardingTwoPaneLayout {
        id: layout
        anchors.fill: parent
        leftWidth: 388

        content: Column {
            width: parent ? parent.width : 0
            spacing: 32

            Item { width: 1; height: 20 }
            Text {
                objectName: "title"
                width: parent.width
                wrapMode: Text.Wrap
                text: "Enable permissions to use Vorela"
                textFormat: Text.PlainText
                font.pixelSize: 32
                font.weight: Font.Medium
                font.letterSpacing: -0.64
                color: VRLColor.textPrimary
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Column {
                objectName: "cards"
                width: parent.width
                spacing: 8
                Repeater {
                    model: root.viewModel ? root.viewModel.cards : []
                    delegate: PermissionCardView {
                        required property var modelData
                        objectName: "card." + modelData.permission
                        width: parent ? parent.width : 0
                        permission: modelData.permission
                        title: modelData.title
                        subtitle: modelData.subtitle
                        allowTitle: modelData.allowTitle
                        showsAllow: modelData.showsAllow
                        iconSystemName: modelData.iconName
                        customIconAsset: modelData.imageName
                        isGranted: modelData.isGranted
                        isActive: modelData.isActive
                        verification: modelData.verification
                        canOpenSettings: root.viewModel.canOpenAccessibilitySettings
                        onAllow: (frame) => {
                            if (frame.width > 0)
                                root.viewModel.requestActivePermissionFrom(frame);
                            else
                                root.viewModel.requestActivePermissionWithoutFrame();
                        }
                        onRelaunch: root.viewModel.restartForAccessibility()
                        onOpenSettings: root.viewModel.openAccessibilitySettings()
                        onRecheck: root.viewModel.recheckAccessibility()
                    }
                }
            }
        }

        footer: Item {
            width: parent ? parent.width : 0
            height: nextButton.implicitHeight

            OnboardingNextButton {
                id: nextButton
                objectName: "nextButton"
                anchors.right: parent.right
                titleKey: "onboarding.footer.next"
                isEnabled: root.viewModel ? root.viewModel.canContinue : false
                onClicked: root.viewModel.continueToNextStep()
            }
            // Over the button: a disabled button hears no hover.
            Item {
                anchors.fill: nextButton
                HoverHandler {
                    objectName: "nextHover"
                    onHoveredChanged: root.showNextTooltip = hovered && !(root.viewModel && root.viewModel.canContinue)
                }
            }
            Rectangle {
                objectName: "nextTooltip"
                visible: opacity > 0
                opacity: root.showNextTooltip ? 1 : 0
                anchors.right: nextButton.right
                y: nextButton.y - 48
                width: tooltipText.implicitWidth + 24
                height: tooltipText.implicitHeight + 16
                radius: 8
                color: VRLColor.surface_0_80
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.08)
                Behavior on opacity {
                    NumberAnimation { duration: 120; easing.type: Easing.InOutQuad }
                }
                Text {
                    id: tooltipText
                    anchors.centerIn: parent
                    text: OnboardingStrings.text("onboarding.permissions.next.tooltip")
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    color: VRLColor.textPrimary
                }
            }
        }

        rightContent: Item {
            objectName: "rightPane"
            width: parent ? parent.width : 0
            height: parent ? parent.height : 0

            Column {
                anchors.centerIn: parent
                spacing: 24

                Item {
                    objectName: "visual"
                    width: 544
                    height: root.visual === "success" ? 320 : 400
                    anchors.horizontalCenter: parent.horizontalCenter

                    OnboardingAnimationView {
                        objectName: "successAnimation"
                        visible: root.visual === "success"
                        anchors.centerIn: parent
                        width: 320
                        height: 320
                        resourceName: "onboarding_permission_ok_loop"
                        loops: false
                    }
                    // Keyed by the permission: a change replaces the view instead of updating it.
                    Repeater {
                        model: root.videoKey.length > 0 ? [root.videoKey] : []
                        delegate: OnboardingVideoView {
                            required property string modelData
                            objectName: "video"
                            anchors.fill: parent
                            resourceName: root.videos[modelData]
                            cornerRadius: 20
                            backdrop: VRLColor.surface_0_100
                        }
                    }
                    Repeater {
                        model: root.alertKey.length > 0 ? [root.alertKey] : []
                        delegate: PermissionDialogMockup {
                            required property string modelData
                            readonly property bool speech: modelData === "speechAlert"
                            objectName: modelData
                            anchors.fill: parent
                            iconSystemName: speech ? "waveform" : "mic.fill"
                            title: speech ? "\u201CVorela Voice AI\u201D would like to access Speech Recognition."
                                          : "\u201CVorela Voice AI\u201D would like to access the Microphone."
                            message: speech ? "Speech is recognised on this computer; nothing you say leaves it.\n\nVorela uses on-device speech recognition for offline dictation."
                                            : "Vorela needs microphone access to transcribe your voice into text."
                            titleStyle: speech ? "body16Semibold" : "title3_18Semibold"
                            cardWidth: 324
                            cornerRadius: 26
                        }
                    }
                }

                Column {
                    objectName: "privacyNote"
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 4
                    Row {
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 8
                        VRLSymbol {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "checkmark.shield.fill"
                            font.pixelSize: 16
                            color: VRLColor.textPrimary
                        }
                        Text {
                            text: "We value your privacy"
                            textFormat: Text.PlainText
                            font.pixelSize: 16
                            font.weight: Font.DemiBold
                            color: VRLColor.textPrimary
                        }
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        horizontalAlignment: Text.AlignHCenter
                        text: "We do not store or retain any of your onscreen text"
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: VRLColor.textSecondary
                    }
                }
            }
        }
    }

    // The relaunch overlay over both panes.
    Item {
        objectName: "restartOverlay"
        anchors.fill: parent
        visible: opacity > 0
        opacity: root.viewModel && root.viewModel.isRestarting ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }

        Rectangle {
            anchors.fill: parent
            color: Qt.rgba(0, 0, 0, 0.4)
        }
        MouseArea { anchors.fill: parent; hoverEnabled: true }
        Rectangle {
            anchors.centerIn: parent
            width: overlayColumn.implicitWidth + 56
            height: overlayColumn.implicitHeight + 56
            radius: 12
            color: VRLColor.surface_0_80
            Column {
                id: overlayColumn
                anchors.centerIn: parent
                spacing: 8
                OnboardingSpinner {
                    anchors.horizontalCenter: parent.horizontalCenter
                    color: VRLColor.textPrimary
                }
                Item { width: 1; height: 4 }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Restarting Vorela\u2026"
                    textFormat: Text.PlainText
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: VRLColor.textPrimary
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 300
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: "Accessibility access only takes effect after a restart. We'll reopen Vorela and pick up right where you left off."
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    color: VRLColor.textSecondary
                }
            }
        }
    }
}
