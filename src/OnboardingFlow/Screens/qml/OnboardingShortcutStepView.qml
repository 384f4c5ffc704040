// The shortcut screens' one view (dictation, read aloud, screenshot): the title, a card with the
// shortcut's key caps and the customize link, or while recording the hint and the reset link, and
// the footer whose Continue waits for a try. The step's texts are named by its model's prefix.
import QtQuick
import QtQuick.Window
import Vorela.AppUI.Controls
import Vorela.DesignKit
import Vorela.OnboardingFlow

OnboardingScreen {
    id: root

    property QtObject viewModel
    property QtObject nodeView
    readonly property string prefix: viewModel ? viewModel.textPrefix : ""
    readonly property string state: viewModel ? viewModel.state : "idle"
    readonly property bool windowActive: Window.window ? Window.window.active : false

    Component.onCompleted: if (viewModel) viewModel.appear()
    Component.onDestruction: if (viewModel) viewModel.onDisappear()
    onWindowActiveChanged: if (viewModel) viewModel.handleFocusChange(windowActive)

    component LinkButton: OnboardingPlainButton {
        id: link
        property string accessibleKey
        Accessible.name: OnboardingStrings.text(accessibleKey)
        contentItem: Text {
            text: link.text
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: Font.Medium
            font.letterSpacing: -0.24
            font.underline: true
            color: VRLColor.textPrimary
        }
    }

    Item {
        anchors.fill: parent

        Column {
            anchors.top: parent.top
            anchors.topMargin: 16
            anchors.bottom: footer.top
            width: parent.width
            spacing: 32

            OnboardingTitleSection {
                anchors.horizontalCenter: parent.horizontalCenter
                title: root.prefix + ".title"
                subtitle: ""
                subtitleColor: VRLColor.textPrimary
                titleSize: 32
            }

            Rectangle {
                id: card
                objectName: "shortcutCard"
                readonly property bool recording: root.state === "recording"
                anchors.horizontalCenter: parent.horizontalCenter
                width: recording ? 340 : Math.max(340, (recording ? recordingColumn : idleColumn).implicitWidth + 32)
                height: (recording ? recordingColumn : idleColumn).implicitHeight + 32
                radius: 16
                color: VRLColor.surface_0_80
                clip: true

                Column {
                    id: idleColumn
                    objectName: "idleContent"
                    visible: !card.recording
                    anchors.centerIn: parent
                    spacing: 16
                    Text {
                        objectName: "status"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: OnboardingStrings.text(root.state === "pressed" ? "onboarding.shortcut.working"
                                                                              : "onboarding.shortcut.confirmIdle")
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        font.letterSpacing: -0.28
                        color: VRLColor.textPrimary
                    }
                    Text {
                        objectName: "unheardAdvice"
                        anchors.horizontalCenter: parent.horizontalCenter
                        visible: text.length > 0
                        width: 300
                        text: root.viewModel ? root.viewModel.unheardAdvice : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        horizontalAlignment: Text.AlignHCenter
                        font.pixelSize: 12
                        color: VRLColor.textSecondary
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    KeyboardShortcutDisplay {
                        objectName: "keyCaps"
                        anchors.horizontalCenter: parent.horizontalCenter
                        keys: root.viewModel ? root.viewModel.keys : []
                        keySize: 40
                        highlighted: root.state === "pressed"
                        pressed: false
                        showSeparator: true
                        style: "solid"
                    }
                    Column {
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 4
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: OnboardingStrings.text(root.prefix + ".customizeQuestion")
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            font.weight: Font.Medium
                            font.letterSpacing: -0.24
                            color: VRLColor.textSecondary
                        }
                        LinkButton {
                            objectName: "customizeLink"
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: OnboardingStrings.text("onboarding.shortcut.customize")
                            accessibleKey: root.prefix + ".accessibility.customize"
                            onClicked: root.viewModel.beginCustomizing()
                        }
                    }
                }

                Column {
                    id: recordingColumn
                    objectName: "recordingContent"
                    visible: card.recording
                    x: 16
                    y: 16
                    width: 340 - 32
                    spacing: 16
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: OnboardingStrings.text("onboarding.shortcut.recordingTitle")
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        font.letterSpacing: -0.28
                        color: VRLColor.textPrimary
                    }
                    RecordingHintRow {
                        objectName: "hintRow"
                        width: parent.width
                        conflictMessage: root.viewModel ? root.viewModel.conflictMessage : ""
                    }
                    LinkButton {
                        objectName: "resetLink"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: OnboardingStrings.text("onboarding.shortcut.resetDefault")
                        accessibleKey: root.prefix + ".accessibility.reset"
                        onClicked: root.viewModel.reset()
                    }
                }
            }
        }

        OnboardingFooter {
            id: footer
            objectName: "footer"
            anchors.bottom: parent.bottom
            width: parent.width
            hasBack: root.nodeView ? root.nodeView.hasBack : false
            isBackEnabled: hasBack
            isContinueEnabled: root.viewModel ? root.viewModel.hasBeenPressed : false
            onBack: root.nodeView.back()
            onContinueClicked: root.viewModel.finish()
        }
    }
}
