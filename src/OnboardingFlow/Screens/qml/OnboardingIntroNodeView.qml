// What the product does, before any set-up: a title block on the left, a carousel of demo scenes
// with one caption each on the right, paged with a row of dots.
import QtQuick
import Vorela.DesignKit
import Vorela.OnboardingFlow

OnboardingTwoPaneLayout {
    id: root

    property QtObject viewModel
    property QtObject nodeView
    readonly property var slides: viewModel ? viewModel.slides : []
    readonly property var currentSlide: slides.length > 0 ? slides[Math.min(viewModel.currentIndex, slides.length - 1)] : null

    objectName: "onboarding.intro"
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
                text: OnboardingStrings.text("onboarding.intro.title")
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
                text: OnboardingStrings.text("onboarding.intro.subtitle")
                textFormat: Text.PlainText
                font.pixelSize: 16
                font.weight: Font.Medium
                font.letterSpacing: -0.32
                color: VRLColor.textSecondary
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
            isEnabled: true
            onClicked: root.viewModel.next()
        }
    }

    rightContent: Column {
        objectName: "carousel"
        spacing: 32
        padding: 32

        // A new slide brings a new caption and a new scene from its start.
        Item {
            width: 550
            height: caption.implicitHeight
            Text {
                id: caption
                objectName: "caption"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: root.currentSlide ? OnboardingStrings.text(root.currentSlide.titleKey) : ""
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                textFormat: Text.PlainText
                font.pixelSize: 18
                font.weight: Font.Medium
                font.letterSpacing: -0.36
                color: VRLColor.textPrimary
            }
        }
        Loader {
            id: video
            objectName: "videoSlot"
            width: 550
            height: 360
            property string resource: root.currentSlide ? root.currentSlide.videoResource : ""
            onResourceChanged: {
                active = false
                active = resource.length > 0
            }
            sourceComponent: OnboardingVideoView {
                objectName: "video"
                resourceName: video.resource
                cornerRadius: 20
                backdrop: VRLColor.surface_0_100
                playsOnce: root.slides.length >= 2
                onFinished: if (root.slides.length >= 2) root.viewModel.advanceToNextSlide()
            }
        }
        Row {
            objectName: "pager"
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 6
            Repeater {
                model: root.slides.length
                OnboardingPagerDot {
                    required property int index
                    objectName: "dot" + index
                    isCurrent: root.viewModel && index === root.viewModel.currentIndex
                    number: index + 1
                    slideTitle: OnboardingStrings.text(root.slides[index].titleKey)
                    onActivate: root.viewModel.selectSlide(index)
                }
            }
        }
    }
}
