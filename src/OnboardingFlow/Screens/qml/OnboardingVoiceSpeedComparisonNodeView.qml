// Speaking against typing: a headline, two bars growing to a quarter and to the full width, a
// caption, then Continue, each fading in along the view model's timeline. No way back, no sound.
import QtQuick
import Vorela.DesignKit
import Vorela.OnboardingFlow

Rectangle {
    id: root

    property QtObject viewModel
    property QtObject nodeView
    readonly property real fill: viewModel ? viewModel.fill : 0

    objectName: "onboarding.voiceSpeedComparison"
    color: VRLColor.backgroundPrimary

    Component.onCompleted: if (viewModel) viewModel.viewAppeared()
    Component.onDestruction: if (viewModel) viewModel.viewDisappeared()

    component BarRow: Column {
        id: row
        property string labelKey
        property string rateKey
        property color labelColor
        property color rateColor
        property color barColor
        property real fraction

        width: parent.width
        spacing: 10

        Item {
            width: parent.width
            height: Math.max(label.implicitHeight, rate.implicitHeight)
            Text {
                id: label
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                text: OnboardingStrings.text(row.labelKey)
                textFormat: Text.PlainText
                font.pixelSize: 15
                font.weight: Font.Medium
                font.letterSpacing: -0.3
                color: row.labelColor
            }
            Text {
                id: rate
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: OnboardingStrings.text(row.rateKey)
                textFormat: Text.PlainText
                font.pixelSize: 15
                font.weight: Font.Medium
                font.letterSpacing: -0.3
                color: row.rateColor
            }
        }
        Rectangle {
            objectName: "track"
            width: parent.width
            height: 10
            radius: 5
            color: Qt.rgba(1, 1, 1, 0.08)
            Rectangle {
                objectName: "bar"
                width: Math.max(0, parent.width * row.fraction)
                height: parent.height
                radius: 5
                color: row.barColor
            }
        }
    }

    Column {
        x: 40
        width: parent.width - 80
        y: Math.max(0, (parent.height - height) / 2)
        spacing: 0

        Column {
            objectName: "headline"
            width: parent.width
            spacing: 4
            opacity: root.viewModel && root.viewModel.showHeadline ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 1100; easing.type: Easing.InOutQuad } }

            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: OnboardingStrings.text("onboarding.voiceSpeed.title")
                textFormat: Text.PlainText
                font.pixelSize: 22
                font.weight: Font.Medium
                font.letterSpacing: -0.44
                color: VRLColor.textPrimary
            }
            // One run of text, so a narrow window wraps it; the string table's texts are escaped
            // before they meet the markup that colours the accent.
            Text {
                objectName: "headlineText"
                readonly property string prefix: OnboardingStrings.text("onboarding.voiceSpeed.headlinePrefix")
                readonly property string accent: OnboardingStrings.text("onboarding.voiceSpeed.headlineAccent")
                function escaped(value) {
                    return value.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
                }
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.StyledText
                text: escaped(prefix) + "<font color=\"" + VRLColor.blue30 + "\">" + escaped(accent) + "</font>"
                font.pixelSize: 48
                font.weight: Font.DemiBold
                font.letterSpacing: -0.96
                color: VRLColor.textPrimary
                Accessible.role: Accessible.Heading
                Accessible.name: prefix + accent
            }
        }

        Item { width: 1; height: 52 }

        Column {
            objectName: "bars"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(parent.width, root.viewModel ? root.viewModel.barMaxWidth : 760)
            spacing: 24
            opacity: root.viewModel && root.viewModel.showBars ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 900; easing.type: Easing.InOutQuad } }
            property real grown: root.fill
            Behavior on grown { NumberAnimation { duration: 1900; easing.type: Easing.InOutQuad } }

            BarRow {
                objectName: "typingRow"
                labelKey: "onboarding.voiceSpeed.typing"
                rateKey: "onboarding.voiceSpeed.typingRate"
                labelColor: VRLColor.textSecondary
                rateColor: VRLColor.textSecondary
                barColor: Qt.rgba(1, 1, 1, 0.22)
                fraction: parent.grown * (root.viewModel ? root.viewModel.typingFraction : 0.25)
            }
            BarRow {
                objectName: "speakingRow"
                labelKey: "onboarding.voiceSpeed.speaking"
                rateKey: "onboarding.voiceSpeed.speakingRate"
                labelColor: VRLColor.textPrimary
                rateColor: VRLColor.blue30
                barColor: VRLColor.commonElectricPrimary
                fraction: parent.grown * (root.viewModel ? root.viewModel.speakingFraction : 1)
            }
        }

        Item { width: 1; height: 28 }

        Text {
            objectName: "caption"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: OnboardingStrings.text("onboarding.voiceSpeed.caption")
            textFormat: Text.PlainText
            font.pixelSize: 16
            font.weight: Font.Medium
            font.letterSpacing: -0.32
            color: VRLColor.textPrimary
            opacity: root.viewModel && root.viewModel.showCaption ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 900; easing.type: Easing.InOutQuad } }
        }

        Item { width: 1; height: 48 }

        // The button's place is kept while it is hidden, so nothing above it moves.
        Item {
            width: parent.width
            height: nextButton.implicitHeight
            OnboardingNextButton {
                id: nextButton
                objectName: "nextButton"
                anchors.horizontalCenter: parent.horizontalCenter
                titleKey: "onboarding.footer.next"
                isEnabled: root.viewModel ? root.viewModel.showNext : false
                opacity: root.viewModel && root.viewModel.showNext ? 1 : 0
                // Out of the accessibility tree too until it shows.
                visible: opacity > 0
                Behavior on opacity { NumberAnimation { duration: 800; easing.type: Easing.InOutQuad } }
                onClicked: root.viewModel.continueTapped()
            }
        }
    }
}
