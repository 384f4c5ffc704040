// The microphone check: the user speaks and watches 15 bars follow the chosen microphone's
// level, may switch the microphone, and closes the card. It starts level monitoring when shown
// (or closes at once during a dictation) and stops it when it goes.
import QtQuick
import QtQuick.Controls
import Vorela.AppUI
import Vorela.DesignKit
import Vorela.DictationFlow

Item {
    id: root

    property QtObject viewModel

    width: 324
    implicitHeight: content.implicitHeight + 36
    Accessible.role: Accessible.Dialog
    Accessible.name: title.text

    DictationPageBindings {
        id: bindings
        viewModel: root.viewModel
    }
    Component.onCompleted: bindings.micCheckShown()
    Component.onDestruction: bindings.micCheckRemoved()

    // Windows here do not blur what lies behind them: the translucent material under the tint is
    // drawn opaque, or the page's text shows through the card. Under it a fine rim and a deep drop.
    VRLShadowed {
        anchors.fill: parent
        cornerRadius: 26
        shadow: [{ opacity: 0.2, radius: 0.5, x: 0, y: 0 }, { opacity: 0.5, radius: 45, x: 0, y: 17 }]
        Rectangle {
            width: parent.width
            height: parent.height
            radius: 26
            color: VRLColor.backgroundPrimary
        }
    }

    Column {
        id: content
        x: 16
        y: 20
        width: parent.width - 32
        spacing: 16

        VRLText {
            id: title
            width: parent.width
            text: DictationStrings.text("dictation.micCheck.title")
            font.pixelSize: 14
            font.weight: Font.DemiBold
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }

        DictationMicrophoneWarningView {
            objectName: "dictation.micCheck.warning"
            width: parent.width
            visible: bindings.hasMicrophoneWarning
            title: bindings.microphoneWarningTitle
            message: bindings.microphoneWarningMessage
        }

        DictationMicrophoneMenuPicker {
            objectName: "dictation.micCheck.picker"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 220
            viewModel: root.viewModel
            restartsMonitoring: true
        }

        Row {
            objectName: "dictation.micCheck.levelBars"
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 4
            Accessible.role: Accessible.ProgressBar
            Accessible.name: title.text
            Repeater {
                model: 15
                Rectangle {
                    required property int index
                    width: 16
                    height: 6
                    radius: 3
                    color: index < bindings.micCheckLitBars ? AppUIViews.brandBlue : VRLColor.borderPrimary
                    Behavior on color { ColorAnimation { duration: 80; easing.type: Easing.OutQuad } }
                }
            }
        }

        AbstractButton {
            id: close
            objectName: "dictation.micCheck.close.btn"
            width: parent.width
            implicitHeight: closeLabel.implicitHeight + 20
            Accessible.role: Accessible.Button
            Accessible.name: closeLabel.text
            onClicked: bindings.finishMicCheck()
            background: Rectangle {
                radius: height / 2
                color: VRLColor.textPrimary
                opacity: 0.06
            }
            contentItem: VRLText {
                id: closeLabel
                text: DictationStrings.text("dictation.micCheck.close.button")
                font.pixelSize: 13
                font.weight: Font.Medium
                opacity: 0.85
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }
    }
}
