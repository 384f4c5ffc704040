// One card of the permissions step: icon and title; while it is the one asked for, its
// explanation and the request button (or the "finishing" row while a grant is confirmed); on the
// granted accessibility card, the progress of the check and its recovery actions. Decisions come
// in as values and go out as signals.
import QtQuick
import Vorela.DesignKit
import Vorela.OnboardingFlow

Rectangle {
    id: root

    property string permission
    property string title
    property string subtitle
    property string allowTitle
    property bool showsAllow: true
    property string iconSystemName
    property string customIconAsset
    property bool isGranted: false
    property bool isActive: false
    // Empty on the cards without a check.
    property string verification
    property bool canOpenSettings: false
    // The request button's frame in screen coordinates; an empty rectangle when none is known.
    signal allow(rect sourceFrame)
    signal relaunch()
    signal openSettings()
    signal recheck()

    readonly property bool showsVerificationBlock: isGranted && verification.length > 0
                                                   && (verification === "verifying" || verification === "needsRelaunch"
                                                       || verification === "failedAfterRelaunch")

    implicitHeight: column.implicitHeight + 32
    radius: 16
    color: VRLColor.surface_0_100
    Accessible.role: Accessible.Grouping
    Accessible.name: title

    Column {
        id: column
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 16

        Row {
            objectName: "header"
            width: parent.width
            spacing: 8
            Item {
                width: 20
                height: 20
                anchors.verticalCenter: parent.verticalCenter
                VRLSymbol {
                    objectName: "checkmark"
                    visible: root.isGranted
                    anchors.centerIn: parent
                    name: "checkmark"
                    font.pixelSize: 14
                    font.weight: Font.Bold
                    color: VRLColor.commonGreen
                }
                OnboardingIcon {
                    objectName: "customIcon"
                    visible: !root.isGranted && root.customIconAsset.length > 0
                    anchors.fill: parent
                    name: root.customIconAsset
                    color: VRLColor.textPrimary
                }
                VRLSymbol {
                    objectName: "symbol"
                    visible: !root.isGranted && root.customIconAsset.length === 0
                    anchors.centerIn: parent
                    name: root.iconSystemName
                    font.pixelSize: 16
                    color: VRLColor.textPrimary
                }
            }
            Text {
                objectName: "title"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 28
                wrapMode: Text.Wrap
                text: root.title
                textFormat: Text.PlainText
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: VRLColor.textPrimary
                Accessible.ignored: true
            }
        }

        Text {
            objectName: "subtitle"
            visible: root.isActive
            width: parent.width
            wrapMode: Text.Wrap
            text: root.subtitle
            textFormat: Text.PlainText
            font.pixelSize: 14
            font.weight: Font.Medium
            font.letterSpacing: -0.28
            color: VRLColor.textSecondary
        }

        Row {
            objectName: "verifyingRow"
            visible: (root.isActive && root.verification === "confirmingGrant")
                     || (root.showsVerificationBlock && root.verification === "verifying")
            spacing: 8
            OnboardingSpinner {
                anchors.verticalCenter: parent.verticalCenter
                color: VRLColor.textSecondary
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: OnboardingStrings.text("onboarding.permissions.accessibility.verifying")
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.weight: Font.Medium
                font.letterSpacing: -0.28
                color: VRLColor.textSecondary
            }
        }

        PermissionCardActionButton {
            id: allowButton
            objectName: "allowButton"
            visible: root.isActive && root.verification !== "confirmingGrant" && root.showsAllow
            width: parent.width
            title: root.allowTitle

            function screenFrame() {
                const window = allowButton.Window.window;
                if (!window)
                    return Qt.rect(0, 0, 0, 0);
                const inWindow = allowButton.mapToItem(null, 0, 0);
                return Qt.rect(window.x + inWindow.x, window.y + inWindow.y, allowButton.width, allowButton.height);
            }

            onClicked: root.allow(allowButton.screenFrame())
        }

        Text {
            objectName: "verificationMessage"
            visible: root.showsVerificationBlock && root.verification !== "verifying"
            width: parent.width
            wrapMode: Text.Wrap
            text: root.verification === "failedAfterRelaunch"
                  ? OnboardingStrings.text("onboarding.permissions.accessibility.reAddNeeded")
                  : OnboardingStrings.text("onboarding.permissions.accessibility.relaunchNeeded")
            textFormat: Text.PlainText
            font.pixelSize: 14
            font.weight: Font.Medium
            font.letterSpacing: -0.28
            color: VRLColor.textSecondary
        }
        PermissionCardActionButton {
            objectName: "relaunchButton"
            visible: root.showsVerificationBlock && root.verification === "needsRelaunch"
            width: parent.width
            title: OnboardingStrings.text("onboarding.permissions.accessibility.relaunchButton")
            onClicked: root.relaunch()
        }
        PermissionCardActionButton {
            objectName: "openSettingsButton"
            visible: root.showsVerificationBlock && root.verification === "failedAfterRelaunch" && root.canOpenSettings
            width: parent.width
            title: OnboardingStrings.text("onboarding.permissions.accessibility.openSettingsButton")
            onClicked: root.openSettings()
        }
        PermissionCardActionButton {
            objectName: "recheckButton"
            visible: root.showsVerificationBlock && root.verification !== "verifying"
            width: parent.width
            title: OnboardingStrings.text("onboarding.permissions.accessibility.recheckButton")
            onClicked: root.recheck()
        }
    }
}
