// The survey screen: three questions in turn, answered with chips, beside an illustration that
// turns into an animation once answered, or, for the work question, a testimonial card.
import QtQuick
import Vorela.DesignKit
import Vorela.OnboardingFlow

OnboardingTwoPaneLayout {
    id: root

    property QtObject viewModel
    property QtObject nodeView
    readonly property int question: viewModel ? viewModel.currentQuestion : 0
    readonly property bool answered: viewModel ? viewModel.canContinue : false

    objectName: "onboarding.survey"
    leftWidth: 388

    content: Column {
        width: parent ? parent.width : 0
        spacing: 32

        Item {
            width: parent.width
            height: 20
            OnboardingPlainButton {
                id: backButton
                objectName: "backButton"
                visible: root.question > 0
                text: OnboardingStrings.text("onboarding.survey.back")
                contentItem: Row {
                    spacing: 8
                    opacity: backButton.hovered ? 0.6 : 1
                    Behavior on opacity {
                        NumberAnimation { duration: 120; easing.type: Easing.InOutQuad }
                    }
                    OnboardingIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 12
                        height: 12
                        name: "chevron.left"
                        color: VRLColor.textPrimary
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: backButton.text
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        font.weight: Font.Medium
                        font.letterSpacing: -0.28
                        color: VRLColor.textPrimary
                    }
                }
                onClicked: root.viewModel.back()
            }
        }
        Column {
            objectName: "header"
            width: parent.width
            spacing: 12
            Text {
                objectName: "title"
                width: parent.width
                wrapMode: Text.Wrap
                text: root.viewModel ? root.viewModel.title : ""
                textFormat: Text.PlainText
                font.pixelSize: 32
                font.weight: Font.Medium
                font.letterSpacing: -0.64
                color: VRLColor.textPrimary
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                objectName: "subtitle"
                width: parent.width
                wrapMode: Text.Wrap
                text: root.viewModel ? root.viewModel.subtitle : ""
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                textFormat: Text.PlainText
                font.pixelSize: 16
                font.weight: Font.Medium
                font.letterSpacing: -0.32
                color: VRLColor.textSecondary
            }
        }
        FlowLayout {
            objectName: "chips"
            width: parent.width
            spacing: 8
            lineSpacing: 8
            Repeater {
                model: root.viewModel ? root.viewModel.choices : []
                OnboardingChip {
                    required property var modelData
                    objectName: "chip." + modelData.id
                    title: modelData.label
                    iconName: modelData.icon
                    isSelected: root.viewModel.selectedIDs.indexOf(modelData.id) >= 0
                    onClicked: root.viewModel.select(modelData.id)
                }
            }
        }
    }

    footer: Item {
        width: parent ? parent.width : 0
        height: nextButton.implicitHeight

        Text {
            objectName: "selectAllHint"
            anchors.verticalCenter: parent.verticalCenter
            opacity: root.question === 2 ? 1 : 0
            visible: opacity > 0
            Behavior on opacity {
                NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
            }
            text: OnboardingStrings.text("onboarding.survey.selectAll")
            textFormat: Text.PlainText
            font.pixelSize: 14
            font.weight: Font.Medium
            font.letterSpacing: -0.28
            color: VRLColor.textSecondary
        }
        OnboardingNextButton {
            id: nextButton
            objectName: "nextButton"
            anchors.right: parent.right
            titleKey: "onboarding.footer.next"
            isEnabled: root.answered
            onClicked: root.viewModel.continueToNextStep()
        }
    }

    rightContent: Item {
        objectName: "pane"
        // The slot takes its size from this: the pane's own size, not the slot's.
        width: root.width - root.leftWidth
        height: root.height

        Item {
            anchors.fill: parent
            anchors.margins: 32
            visible: root.question !== 1
            Accessible.ignored: true

            Image {
                objectName: "illustration"
                anchors.centerIn: parent
                width: 350
                height: 350
                visible: !root.answered
                source: OnboardingScreenImages.url(root.question === 0 ? "onboarding_illustration_search"
                                                                       : "onboarding_illustration_typing")
                sourceSize: Qt.size(350, 350)
                fillMode: Image.PreserveAspectFit
            }
            OnboardingAnimationView {
                objectName: "answeredAnimation"
                anchors.centerIn: parent
                width: 350
                height: 350
                visible: root.answered
                resourceName: root.question === 0 ? "onboarding_survey_loupe" : "onboarding_survey_laptop"
            }
        }

        Column {
            objectName: "testimonialPane"
            anchors.centerIn: parent
            width: Math.min(520, parent.width - 64)
            spacing: 32
            visible: root.question === 1

            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: OnboardingStrings.text("onboarding.survey.stars")
                textFormat: Text.PlainText
                font.pixelSize: 18
                font.weight: Font.Medium
                font.letterSpacing: -0.36
                color: VRLColor.textPrimary
            }
            Rectangle {
                id: card
                objectName: "testimonialCard"
                readonly property var testimonial: root.viewModel ? root.viewModel.testimonial : ({})
                visible: testimonial.reviewerName !== undefined
                width: parent.width
                height: cardColumn.implicitHeight + 48
                radius: 24
                color: VRLColor.surface_0_80
                Column {
                    id: cardColumn
                    x: 24
                    y: 24
                    width: parent.width - 48
                    spacing: 16
                    Row {
                        spacing: 8
                        Accessible.ignored: true
                        Repeater {
                            model: 5
                            Text {
                                text: "\u2605"
                                font.pixelSize: 14
                                color: Qt.rgba(1, 0.78, 0.16, 1)
                            }
                        }
                    }
                    Column {
                        width: parent.width
                        spacing: 8
                        Text {
                            objectName: "quote"
                            width: parent.width
                            wrapMode: Text.Wrap
                            text: card.visible ? "\u201C" + card.testimonial.quote + "\u201D" : ""
                            textFormat: Text.PlainText
                            font.pixelSize: 18
                            font.weight: Font.Medium
                            font.letterSpacing: -0.36
                            color: VRLColor.textPrimary
                        }
                        Text {
                            objectName: "reviewer"
                            text: card.visible ? card.testimonial.reviewerName : ""
                            textFormat: Text.PlainText
                            font.pixelSize: 16
                            font.letterSpacing: -0.32
                            color: VRLColor.textSecondary
                        }
                    }
                }
            }
        }
    }
}
