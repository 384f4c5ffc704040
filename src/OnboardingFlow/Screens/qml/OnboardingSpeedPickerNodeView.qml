// The reading-speed step: back, the title, a card with the speed (category, minus and plus
// around the value, six presets, words a minute) and the vertical slider, then Next.
import QtQuick
import Vorela.DesignKit
import Vorela.OnboardingFlow

Rectangle {
    id: root

    property QtObject viewModel
    property QtObject nodeView

    objectName: "onboarding.speedPicker"
    color: VRLColor.backgroundPrimary

    Component.onCompleted: if (viewModel) viewModel.appear(nodeView ? nodeView.arguments.selectedVoiceID : undefined)
    Component.onDestruction: if (viewModel) viewModel.disappear()

    Item {
        id: topRow
        x: 40
        y: 24
        width: parent.width - 80
        height: 20
        OnboardingTopNavButton {
            objectName: "backButton"
            anchors.verticalCenter: parent.verticalCenter
            visible: root.nodeView ? root.nodeView.hasBack : false
            titleKey: "onboarding.footer.back"
            leadingArrow: true
            onClicked: root.nodeView.back()
        }
    }

    Column {
        objectName: "mainColumn"
        anchors.top: topRow.bottom
        anchors.topMargin: 16
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 24

        OnboardingTitleSection {
            anchors.horizontalCenter: parent.horizontalCenter
            title: "onboarding.speedPicker.title"
            subtitle: "onboarding.speedPicker.subtitle"
            subtitleColor: VRLColor.textSecondary
            titleSize: 24
        }

        Rectangle {
            objectName: "card"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 344
            height: 344
            radius: 16
            color: VRLColor.surface_0_80

            Item {
                objectName: "controls"
                x: 40
                y: 32
                width: 184
                height: 280

                Text {
                    objectName: "category"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: root.viewModel ? OnboardingStrings.text(root.viewModel.categoryKey) : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 18
                    font.weight: Font.Medium
                    color: VRLColor.textPrimary
                }

                Column {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    spacing: 24

                    Row {
                        spacing: 20
                        SpeedPickerStepButton {
                            objectName: "decreaseButton"
                            symbol: "minus"
                            accessibilityKey: "onboarding.speedPicker.accessibility.decrease"
                            isEnabled: root.viewModel ? root.viewModel.canDecrease : false
                            onStepped: root.viewModel.decrement()
                            onHoldStarted: root.viewModel.beginHold(false)
                            onHoldEnded: root.viewModel.endHold()
                        }
                        Text {
                            objectName: "speedValue"
                            width: 64
                            height: 40
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            text: root.viewModel ? root.viewModel.speedText : ""
                            textFormat: Text.PlainText
                            maximumLineCount: 1
                            fontSizeMode: Text.HorizontalFit
                            minimumPixelSize: 26
                            font.pixelSize: 32
                            font.weight: Font.DemiBold
                            color: VRLColor.textPrimary
                        }
                        SpeedPickerStepButton {
                            objectName: "increaseButton"
                            symbol: "plus"
                            accessibilityKey: "onboarding.speedPicker.accessibility.increase"
                            isEnabled: root.viewModel ? root.viewModel.canIncrease : false
                            onStepped: root.viewModel.increment()
                            onHoldStarted: root.viewModel.beginHold(true)
                            onHoldEnded: root.viewModel.endHold()
                        }
                    }

                    Column {
                        objectName: "presets"
                        width: parent.width
                        spacing: 8
                        Repeater {
                            model: [[0.8, 1.0, 1.2], [1.5, 2.0, 2.5]]
                            Row {
                                required property var modelData
                                spacing: 8
                                Repeater {
                                    model: parent.modelData
                                    SpeedPickerChip {
                                        required property real modelData
                                        objectName: "preset." + modelData.toFixed(1)
                                        value: modelData
                                        onClicked: root.viewModel.choosePreset(modelData)
                                    }
                                }
                            }
                        }
                    }

                    Text {
                        objectName: "wordsPerMinute"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: root.viewModel ? OnboardingStrings.format("onboarding.speedPicker.wpm",
                                                                        [String(root.viewModel.wordsPerMinute)]) : ""
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: VRLColor.textTertiary
                    }
                }
            }

            SpeedPickerSlider {
                objectName: "speedSlider"
                x: 264
                y: 32
                width: 48
                height: 280
                progress: root.viewModel ? root.viewModel.sliderProgress : 0
                onDragChanged: position => root.viewModel.dragTo(position)
                onDragEnded: root.viewModel.finishDrag()
            }
        }

        // Read out at once by a screen reader: the sample the user asked for is silent.
        Text {
            objectName: "sampleProblem"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, 344)
            readonly property string problem: root.viewModel ? root.viewModel.sampleProblem : ""
            visible: problem.length > 0
            text: problem
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 14
            color: VRLColor.textPrimary
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }

        OnboardingNextButton {
            objectName: "nextButton"
            anchors.horizontalCenter: parent.horizontalCenter
            titleKey: "onboarding.footer.next"
            isEnabled: true
            onClicked: root.viewModel.next()
        }
    }
}
