// The screenshot practice: a title, a status line that follows the practice (the shortcut to
// press, capturing, reading, done, or the failure with Retry) and a card with the sample text,
// its spoken word highlighted while the screenshot is read. Continue once reading has begun;
// Skip at the top moves on without a run, since the practice needs a pointer drag a keyboard or
// screen-reader user may not be able to make.
import QtQuick
import Vorela.AppUI.Controls
import Vorela.DesignKit
import Vorela.OnboardingFlow

OnboardingScreen {
    id: root

    property QtObject viewModel
    property QtObject nodeView
    readonly property string step: viewModel ? viewModel.step : "ready"
    readonly property var keys: viewModel ? viewModel.shortcutKeys : []

    objectName: "onboarding.screenshotDemo"

    Component.onCompleted: if (viewModel) viewModel.onAppear()
    Component.onDestruction: if (viewModel) viewModel.onDisappear()

    component StatusText: Text {
        textFormat: Text.PlainText
        font.pixelSize: 16
        font.weight: Font.DemiBold
        font.letterSpacing: -0.32
        color: VRLColor.textPrimary
    }
    component StatusLayer: Item {
        required property string shownIn
        anchors.centerIn: parent
        width: childrenRect.width
        height: childrenRect.height
        opacity: root.step === shownIn ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }
    }

    OnboardingTopNavButton {
        objectName: "skipButton"
        anchors.right: parent.right
        anchors.rightMargin: 40
        y: 24
        height: 20
        titleKey: "onboarding.footer.skip"
        onClicked: if (root.viewModel) root.viewModel.finish()
    }

    Item {
        anchors.fill: parent
        anchors.leftMargin: 40
        anchors.rightMargin: 40
        anchors.topMargin: 20 + 24 + 16

        Column {
            width: parent.width
            spacing: 24

            OnboardingTitleSection {
                anchors.horizontalCenter: parent.horizontalCenter
                title: "onboarding.screenshotDemo.title"
                subtitle: ""
                subtitleColor: VRLColor.textPrimary
                titleSize: 32
            }

            Item {
                objectName: "statusLine"
                width: parent.width
                height: 56

                StatusLayer {
                    shownIn: "ready"
                    objectName: "status.ready"
                    InlineShortcutText {
                        objectName: "screenshotKeys"
                        prefix: OnboardingStrings.text("onboarding.screenshotDemo.shortcut.prefix")
                        suffix: OnboardingStrings.text("onboarding.screenshotDemo.shortcut.suffix")
                        unset: root.viewModel && root.viewModel.bindText.length > 0 ? root.viewModel.bindText
                               : OnboardingStrings.text("onboarding.screenshotDemo.shortcut.unset")
                        keys: root.keys
                        pressed: root.viewModel ? root.viewModel.isShortcutPressed : false
                    }
                }
                StatusLayer {
                    shownIn: "capturing"
                    Row {
                        spacing: 8
                        OnboardingSpinner {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 16
                            height: 16
                            color: VRLColor.textSecondary
                        }
                        StatusText { text: OnboardingStrings.text("onboarding.screenshotDemo.capturing") }
                    }
                }
                StatusLayer {
                    shownIn: "reading"
                    Row {
                        spacing: 8
                        VRLSymbol {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "speaker.wave.2"
                            font.pixelSize: 14
                            color: VRLColor.commonElectricPrimary
                        }
                        StatusText { text: OnboardingStrings.text("onboarding.screenshotDemo.reading") }
                    }
                }
                StatusLayer {
                    shownIn: "finished"
                    StatusText { text: OnboardingStrings.text("onboarding.screenshotDemo.finished") }
                }
                StatusLayer {
                    shownIn: "failed"
                    objectName: "status.failed"
                    Column {
                        spacing: 8
                        StatusText {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: OnboardingStrings.text("onboarding.screenshotDemo.failed")
                        }
                        OnboardingPlainButton {
                            objectName: "retryButton"
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: OnboardingStrings.text("onboarding.screenshotDemo.retry")
                            contentItem: Text {
                                text: parent.text
                                textFormat: Text.PlainText
                                font.pixelSize: 14
                                font.weight: Font.Medium
                                color: VRLColor.commonElectricPrimary
                            }
                            onClicked: if (root.viewModel) root.viewModel.retry()
                        }
                    }
                }
            }

            Rectangle {
                objectName: "sampleCard"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(496, parent.width)
                height: Math.max(180, 57 + sample.textEdit.height + 8)
                radius: 16
                color: VRLColor.surface_0_80
                clip: true

                Item {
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
                    y: 57
                    width: parent.width
                    height: parent.height - 57
                    text: root.viewModel ? root.viewModel.sampleText : ""
                    wordStart: root.viewModel ? root.viewModel.wordHighlightStart : -1
                    wordLength: root.viewModel ? root.viewModel.wordHighlightLength : 0
                    isSelectable: false
                }
            }
        }

        OnboardingFooter {
            objectName: "footer"
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 24
            width: parent.width
            hasBack: root.nodeView ? root.nodeView.hasBack : false
            isBackEnabled: hasBack
            isContinueEnabled: root.viewModel ? (root.viewModel.hasCompletedDemo || root.viewModel.hasPreviouslyCompleted)
                                              : false
            onBack: root.nodeView.back()
            onContinueClicked: if (root.viewModel) root.viewModel.finish()
        }
    }
}
