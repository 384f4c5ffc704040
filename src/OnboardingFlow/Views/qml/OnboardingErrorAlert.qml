// The onboarding flow's one error alert, in the window over all its content: open exactly while
// `shown`, its message the string of "onboarding.error.<errorCase>" (the error's case name; the
// values the error carries are never shown). Its one button, and any other way of closing it,
// raise `dismissed`, where the owner clears the presented error; it starts no retry itself.
import QtQuick
import QtQuick.Controls
import Vorela.DesignKit
import Vorela.OnboardingFlow

Dialog {
    id: root

    property bool shown: false
    property string errorCase
    readonly property string messageKey: "onboarding.error." + (errorCase.length > 0 ? errorCase : "default")
    signal dismissed()

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    width: 320
    closePolicy: Popup.CloseOnEscape
    title: OnboardingStrings.text("onboarding.error.alert.title")

    onShownChanged: shown ? open() : close()
    Component.onCompleted: if (shown) open()
    onClosed: if (shown) dismissed()

    background: Rectangle {
        radius: 12
        color: VRLColor.surface_w_100
        border.width: 1
        border.color: VRLColor.borderPrimary
    }
    header: Text {
        objectName: "alertTitle"
        padding: 16
        bottomPadding: 4
        text: root.title
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 15
        font.weight: Font.DemiBold
        color: VRLColor.textPrimary
    }
    contentItem: Text {
        objectName: "alertMessage"
        text: OnboardingStrings.text(root.messageKey)
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 13
        color: VRLColor.textSecondary
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    footer: Item {
        implicitHeight: tryAgain.implicitHeight + 32
        OnboardingPlainButton {
            id: tryAgain
            objectName: "tryAgainButton"
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: OnboardingStrings.text("onboarding.error.tryAgain")
            contentItem: Rectangle {
                implicitWidth: label.implicitWidth + 28
                implicitHeight: 30
                radius: 8
                color: VRLColor.commonElectricPrimary
                Text {
                    id: label
                    anchors.centerIn: parent
                    text: tryAgain.text
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: VRLColor.commonAlwaysWhite
                }
            }
            onClicked: root.close()
        }
    }
}
