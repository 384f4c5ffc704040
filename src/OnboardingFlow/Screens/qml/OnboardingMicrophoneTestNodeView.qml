// The microphone test: a card with the question, the live meter and the device menu; the
// detected mark and continue once speech was heard (or the step was done before); a warning
// under the card after a silence, and the permission overlay while access is missing.
import QtQuick
import QtQuick.Controls
import Vorela.AppUI
import Vorela.DesignKit
import Vorela.OnboardingFlow

OnboardingScreen {
    id: root

    property QtObject viewModel
    property QtObject nodeView

    readonly property bool canContinue: viewModel ? viewModel.canContinue : false

    objectName: "onboarding.microphoneTest"

    Component.onCompleted: if (viewModel) viewModel.start()
    Component.onDestruction: if (viewModel) viewModel.stop()

    FocusChangedModifier {
        onFocusChanged: (focused) => {
            if (focused && root.viewModel)
                root.viewModel.checkMicrophonePermission()
        }
    }

    OnboardingTwoPaneLayout {
        anchors.fill: parent
        leftWidth: 388

        content: Column {
            width: 340
            spacing: 32

            Item {
                objectName: "backRow"
                width: parent.width
                height: 20
                OnboardingPlainButton {
                    id: back
                    objectName: "backButton"
                    visible: root.nodeView ? root.nodeView.hasBack : false
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Back"
                    onClicked: root.nodeView.back()
                    contentItem: Row {
                        spacing: 8
                        opacity: back.hovered ? 0.6 : 1
                        Behavior on opacity {
                            NumberAnimation { duration: 120; easing.type: Easing.InOutQuad }
                        }
                        VRLSymbol {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "chevron.left"
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                            color: VRLColor.textPrimary
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: back.text
                            textFormat: Text.PlainText
                            font.pixelSize: 14
                            font.weight: Font.Medium
                            font.letterSpacing: -0.28
                            color: VRLColor.textPrimary
                        }
                    }
                }
            }
            Column {
                width: parent.width
                spacing: 12
                Text {
                    objectName: "title"
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: OnboardingStrings.text("onboarding.microphoneTest.title")
                    textFormat: Text.PlainText
                    font.pixelSize: 32
                    font.weight: Font.DemiBold
                    font.letterSpacing: -0.64
                    color: VRLColor.textPrimary
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    objectName: "subtitle"
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: OnboardingStrings.text("onboarding.microphoneTest.subtitle")
                    textFormat: Text.PlainText
                    font.pixelSize: 16
                    font.weight: Font.Medium
                    font.letterSpacing: -0.32
                    color: VRLColor.textSecondary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }

        footer: Item {
            width: 340
            height: next.height

            Row {
                objectName: "detectedIndicator"
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                opacity: root.canContinue ? 1 : 0
                visible: opacity > 0
                Behavior on opacity {
                    NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
                }
                VRLSymbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "checkmark.circle.fill"
                    font.pixelSize: 16
                    color: VRLColor.commonElectricPrimary
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: OnboardingStrings.text("onboarding.microphoneTest.detected")
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    font.weight: Font.Medium
                    font.letterSpacing: -0.28
                    color: VRLColor.textPrimary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            OnboardingNextButton {
                id: next
                objectName: "nextButton"
                anchors.right: parent.right
                titleKey: "onboarding.footer.next"
                isEnabled: root.canContinue
                onClicked: root.viewModel.handleContinue()
            }
        }

        rightContent: Item {
            width: card.width + 64
            height: card.height + 64

            Rectangle {
                id: card
                objectName: "microphoneCard"
                x: 32
                y: 32
                width: 520
                height: cardColumn.height + 48
                radius: 24
                color: VRLColor.surface_0_80

                Column {
                    id: cardColumn
                    x: 24
                    y: 24
                    width: 472
                    spacing: 12

                    Text {
                        objectName: "question"
                        width: parent.width
                        wrapMode: Text.Wrap
                        text: OnboardingStrings.text("onboarding.microphoneTest.card.question")
                        textFormat: Text.PlainText
                        font.pixelSize: 16
                        font.weight: Font.Medium
                        font.letterSpacing: -0.32
                        color: VRLColor.textPrimary
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Rectangle {
                        width: parent.width
                        height: 94
                        radius: 16
                        color: VRLColor.surface_w_60
                        clip: true
                        OnboardingVolumeMeterView {
                            objectName: "volumeMeter"
                            anchors.fill: parent
                            meter: root.viewModel ? root.viewModel.levelMeter : null
                        }
                    }
                    Item {
                        width: parent.width
                        height: picker.height
                        OnboardingPlainButton {
                            id: picker
                            objectName: "devicePicker"
                            anchors.right: parent.right
                            width: 230
                            height: 36
                            text: OnboardingStrings.text("onboarding.microphoneTest.accessibility.picker")
                            Accessible.description: pickerLabel.text
                            onClicked: deviceMenu.open()
                            contentItem: Rectangle {
                                radius: height / 2
                                color: picker.hovered ? VRLColor.surface_0_100 : VRLColor.commonAlwaysBlack
                                border.width: 1
                                border.color: picker.hovered ? VRLColor.surface_w_60 : "transparent"
                                Behavior on color {
                                    ColorAnimation { duration: 120; easing.type: Easing.InOutQuad }
                                }
                                Row {
                                    x: 12
                                    width: parent.width - 24
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: 8
                                    VRLSymbol {
                                        id: micSymbol
                                        anchors.verticalCenter: parent.verticalCenter
                                        name: "mic.fill"
                                        font.pixelSize: 14
                                        color: picker.hovered ? VRLColor.textPrimary : VRLColor.commonAlwaysWhite
                                    }
                                    Text {
                                        id: pickerLabel
                                        objectName: "deviceName"
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: parent.width - micSymbol.width - downSymbol.width - 24
                                        elide: Text.ElideRight
                                        maximumLineCount: 1
                                        text: root.viewModel ? root.viewModel.selectedDeviceName : "Default"
                                        textFormat: Text.PlainText
                                        font.pixelSize: 14
                                        font.weight: Font.Medium
                                        font.letterSpacing: -0.28
                                        color: micSymbol.color
                                    }
                                    VRLSymbol {
                                        id: downSymbol
                                        anchors.verticalCenter: parent.verticalCenter
                                        name: "chevron.down"
                                        font.pixelSize: 12
                                        font.weight: Font.DemiBold
                                        color: micSymbol.color
                                    }
                                }
                            }

                            Menu {
                                id: deviceMenu
                                objectName: "deviceMenu"
                                y: picker.height + 4
                                // The rows' text is the appearance's: so is what they lie on.
                                background: Rectangle {
                                    implicitWidth: 230
                                    radius: 8
                                    color: VRLColor.backgroundPrimary
                                    border.width: 1
                                    border.color: VRLColor.borderPrimary
                                }
                                Repeater {
                                    model: root.viewModel ? root.viewModel.devices : []
                                    delegate: MenuItem {
                                        id: item
                                        required property var modelData
                                        objectName: "device." + modelData.id
                                        text: modelData.name
                                        checkable: true
                                        checked: modelData.selected
                                        Accessible.name: modelData.name
                                        background: Rectangle {
                                            color: item.highlighted ? VRLColor.textPrimary : "transparent"
                                            opacity: 0.08
                                        }
                                        contentItem: Text {
                                            leftPadding: item.indicator ? item.indicator.width + 4 : 0
                                            text: item.text
                                            textFormat: Text.PlainText
                                            elide: Text.ElideRight
                                            verticalAlignment: Text.AlignVCenter
                                            color: VRLColor.textPrimary
                                        }
                                        onTriggered: if (!modelData.selected) root.viewModel.handleDeviceSelection(modelData.id)
                                    }
                                }
                            }
                        }
                    }
                }

                Rectangle {
                    objectName: "noAudioWarning"
                    anchors.right: parent.right
                    anchors.top: parent.bottom
                    anchors.topMargin: 70 - height
                    width: warningText.width + 32
                    height: warningText.height + 24
                    radius: 12
                    color: VRLColor.surface_0_80
                    opacity: root.viewModel && root.viewModel.showNoAudioWarning ? 1 : 0
                    visible: opacity > 0
                    Behavior on opacity {
                        NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
                    }
                    Text {
                        id: warningText
                        x: 16
                        y: 12
                        width: 265
                        wrapMode: Text.Wrap
                        text: OnboardingStrings.text("onboarding.microphoneTest.noAudioWarning")
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        font.weight: Font.Medium
                        font.letterSpacing: -0.28
                        color: VRLColor.textPrimary
                        Accessible.role: Accessible.AlertMessage
                        Accessible.name: text
                    }
                }
            }
        }
    }

    Item {
        anchors.fill: parent
        opacity: root.viewModel && root.viewModel.showMicPermissionError ? 1 : 0
        visible: opacity > 0
        Behavior on opacity {
            NumberAnimation { duration: 250; easing.type: Easing.InOutQuad }
        }
        OnboardingMicPermissionOverlay {
            objectName: "permissionOverlay"
            onGrantPermission: root.viewModel.grantPermission()
            onDismiss: root.viewModel.dismissPermissionError()
        }
    }
}
