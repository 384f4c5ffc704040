// A wide capsule offering one way in: "google", "apple" or "email". Inactive while blocked, or
// while busy unless it restarts while busy; a busy one shows a spinner in place of its icon, a
// blocked one is at half opacity. The caller keeps both flags.
import QtQuick
import Vorela.DesignKit
import Vorela.OnboardingFlow

OnboardingPlainButton {
    id: root

    property string provider: "google"
    property bool isBusy: false
    property bool isBlocked: false
    property bool restartsWhileBusy: false
    readonly property bool isActive: !isBlocked && !(isBusy && !restartsWhileBusy)
    readonly property bool isHovered: hovered && isActive

    enabled: isActive
    opacity: isBlocked ? 0.5 : 1
    text: OnboardingStrings.text("onboarding.auth.social." + provider)
    Accessible.role: Accessible.Button

    Behavior on opacity {
        NumberAnimation { duration: 120; easing.type: Easing.InOutQuad }
    }

    contentItem: Rectangle {
        implicitWidth: row.implicitWidth + 40
        implicitHeight: row.implicitHeight + 24
        radius: height / 2
        color: root.isHovered ? VRLColor.surface_w_60 : VRLColor.surface_w_80
        Behavior on color {
            ColorAnimation { duration: 120; easing.type: Easing.InOutQuad }
        }

        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8

            Item {
                width: 20
                height: 20
                anchors.verticalCenter: parent.verticalCenter
                OnboardingSpinner {
                    objectName: "busySpinner"
                    anchors.centerIn: parent
                    visible: root.isBusy
                    color: VRLColor.textPrimary
                }
                OnboardingIcon {
                    objectName: "providerIcon"
                    anchors.fill: parent
                    visible: !root.isBusy
                    name: root.provider === "google" ? "google_icon"
                        : (root.provider === "apple" ? "apple.logo" : "email_icon")
                    original: root.provider === "google"
                    color: VRLColor.textPrimary
                }
            }
            Text {
                objectName: "providerTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: root.text
                textFormat: Text.PlainText
                font.pixelSize: 16
                font.weight: Font.Medium
                color: VRLColor.textPrimary
            }
        }
    }
}
