// The onboarding window's content: the start-up error, a spinner until the first screen is
// ready, the resume greeting, or the current screen (with the phase stepper and the progress bar
// above screens that show progress). Errors of the flow show over all of it.
import QtQuick
import QtQuick.Controls
import Vorela.DesignKit
import Vorela.OnboardingFlow

Rectangle {
    id: root

    property QtObject coordinator

    objectName: "onboarding.flow"
    color: VRLColor.backgroundPrimary

    Component.onCompleted: {
        if (!coordinator)
            return;
        showCurrentScreen();
        coordinator.requestStart();
    }

    // A new node replaces the page and its state; the same node keeps it.
    function showCurrentScreen() {
        const view = root.coordinator && root.coordinator.hasScreen ? root.coordinator.makeCurrentView() : null;
        if (!view || view.viewType.length === 0) {
            page.setSource("", {});
            return;
        }
        page.setSource(Qt.resolvedUrl(view.viewType + ".qml"), {viewModel: view.viewModel, nodeView: view});
    }

    Connections {
        target: root.coordinator
        function onCurrentScreenChanged() { root.showCurrentScreen() }
    }

    Item {
        id: content
        anchors.fill: parent
        opacity: 1

        Column {
            objectName: "startupError"
            visible: root.coordinator && root.coordinator.startupFailed
            anchors.centerIn: parent
            width: Math.min(parent.width - 64, 480)
            spacing: 16

            VRLSymbol {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "exclamationmark.triangle"
                font.pixelSize: 40
                color: VRLColor.textSecondary
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: OnboardingStrings.text("onboarding.startup.error.title")
                textFormat: Text.PlainText
                font.pixelSize: 20
                font.weight: Font.DemiBold
                color: VRLColor.textPrimary
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: OnboardingStrings.text("onboarding.startup.error.subtitle")
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: VRLColor.textSecondary
            }
            Button {
                objectName: "retryButton"
                anchors.horizontalCenter: parent.horizontalCenter
                highlighted: true
                text: OnboardingStrings.text("onboarding.error.tryAgain")
                Accessible.name: text
                Accessible.onPressAction: root.coordinator.requestRetryStart()
                onClicked: root.coordinator.requestRetryStart()
                Keys.onReturnPressed: root.coordinator.requestRetryStart()
                Keys.onEnterPressed: root.coordinator.requestRetryStart()
            }
        }

        BusyIndicator {
            objectName: "spinner"
            anchors.centerIn: parent
            running: visible
            visible: root.coordinator && !root.coordinator.startupFailed && !root.coordinator.hasScreen
        }

        Item {
            id: screenArea
            objectName: "screenArea"
            anchors.fill: parent
            visible: root.coordinator && !root.coordinator.startupFailed && root.coordinator.hasScreen
            readonly property bool withHeader: root.coordinator && root.coordinator.currentShowsProgress

            Item {
                id: pageArea
                anchors.fill: parent
                anchors.topMargin: screenArea.withHeader ? 42 : 0

                Loader {
                    id: page
                    objectName: "page"
                    anchors.fill: parent
                    opacity: root.coordinator && root.coordinator.showResumeWelcome ? 0 : 1
                    visible: opacity > 0
                    // Only a greeting already on screen fades; one that starts the flow is there at once.
                    Behavior on opacity {
                        enabled: screenArea.visible
                        NumberAnimation { duration: 250; easing.type: Easing.InOutQuad }
                    }
                }
                Rectangle {
                    objectName: "resumeWelcomeArea"
                    anchors.fill: parent
                    anchors.topMargin: screenArea.withHeader ? 0 : 42
                    opacity: root.coordinator && root.coordinator.showResumeWelcome ? 1 : 0
                    visible: opacity > 0
                    Behavior on opacity {
                        enabled: screenArea.visible
                        NumberAnimation { duration: 250; easing.type: Easing.InOutQuad }
                    }
                    color: VRLColor.backgroundPrimary
                    // Made only while it shows: its animation's player and thread are not kept
                    // for a greeting most starts never show.
                    Loader {
                        anchors.fill: parent
                        active: parent.visible
                        sourceComponent: OnboardingResumeWelcomeView {
                            objectName: "resumeWelcome"
                            onContinueClicked: root.coordinator.continueAfterResumeWelcome()
                        }
                    }
                }
            }
            Column {
                objectName: "header"
                visible: screenArea.withHeader
                width: parent.width
                spacing: 0
                Rectangle {
                    width: parent.width
                    height: stepper.height
                    color: VRLColor.backgroundPrimary
                    OnboardingStepper {
                        id: stepper
                        width: parent.width
                        currentPhase: root.coordinator ? root.coordinator.currentPhase : 0
                    }
                }
                OnboardingProgressBar {
                    width: parent.width
                    progress: root.coordinator ? root.coordinator.progress : 0
                }
            }
        }
    }

    OnboardingErrorAlert {
        objectName: "errorAlert"
        shown: root.coordinator ? root.coordinator.hasPresentedError : false
        errorCase: root.coordinator ? root.coordinator.presentedErrorCase : ""
        onDismissed: root.coordinator.dismissError()
    }
}
