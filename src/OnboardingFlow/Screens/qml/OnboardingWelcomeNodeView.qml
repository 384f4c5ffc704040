// The welcome screen: which uses the user wants (listening, dictation), one toggle row each, with
// an illustration per use on the right. Next stays disabled until one is chosen.
import QtQuick
import Vorela.DesignKit
import Vorela.OnboardingFlow

OnboardingTwoPaneLayout {
    id: root

    property QtObject viewModel
    property QtObject nodeView
    property bool showNextTooltip: false

    objectName: "onboarding.welcome"
    leftWidth: 388

    content: Column {
        width: parent ? parent.width : 0
        spacing: 32

        Item { width: 1; height: 20 }
        Column {
            width: parent.width
            spacing: 12
            Text {
                objectName: "title"
                width: parent.width
                wrapMode: Text.Wrap
                text: OnboardingStrings.text("onboarding.welcome.title")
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
                text: OnboardingStrings.text("onboarding.welcome.subtitle")
                textFormat: Text.PlainText
                font.pixelSize: 16
                font.weight: Font.Medium
                font.letterSpacing: -0.32
                color: VRLColor.textSecondary
            }
        }
        Column {
            width: parent.width
            spacing: 8
            OnboardingFeatureRow {
                objectName: "row.listen"
                width: parent.width
                titleKey: "onboarding.welcome.feature.listen"
                symbol: "headphones"
                isSelected: root.viewModel ? root.viewModel.listenSelected : false
                onToggle: root.viewModel.toggleFeature("listen")
            }
            OnboardingFeatureRow {
                objectName: "row.dictate"
                width: parent.width
                titleKey: "onboarding.welcome.feature.dictate"
                symbol: "mic.fill"
                isSelected: root.viewModel ? root.viewModel.dictateSelected : false
                onToggle: root.viewModel.toggleFeature("dictate")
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
            isEnabled: root.viewModel ? root.viewModel.hasSelection : false
            onClicked: root.viewModel.continueToNextStep()
        }
        // Over the button, not in it: a disabled button hears no hover, and it is exactly the
        // disabled one that says why.
        Item {
            anchors.fill: nextButton
            HoverHandler {
                objectName: "nextHover"
                onHoveredChanged: root.showNextTooltip = hovered && !(root.viewModel && root.viewModel.hasSelection)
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
                text: OnboardingStrings.text("onboarding.welcome.next.tooltip")
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.Medium
                color: VRLColor.textPrimary
            }
        }
    }

    rightContent: Row {
        objectName: "illustrations"
        spacing: 32
        padding: 32
        Accessible.ignored: true

        OnboardingFeatureIllustration {
            objectName: "illustration.listen"
            selected: root.viewModel ? root.viewModel.listenSelected : false
            animationResource: "onboarding_listening_loop"
            imageResource: "onboarding_help_tts_gray"
            animationOffset: -12
        }
        OnboardingFeatureIllustration {
            objectName: "illustration.dictate"
            selected: root.viewModel ? root.viewModel.dictateSelected : false
            animationResource: "onboarding_dictation_loop"
            imageResource: "onboarding_help_dictation_gray"
            animationOffset: 0
        }
    }
}
