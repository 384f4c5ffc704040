// Working across applications: a title block over one picture, and the footer.
import QtQuick
import Vorela.DesignKit
import Vorela.OnboardingFlow

OnboardingScreen {
    id: root

    property QtObject viewModel
    property QtObject nodeView

    objectName: "onboarding.crossApplications"

    Item {
        anchors.fill: parent

        Column {
            id: content
            anchors.top: parent.top
            anchors.topMargin: 16
            anchors.bottom: footer.top
            anchors.bottomMargin: 32
            width: parent.width
            spacing: 32

            OnboardingTitleSection {
                anchors.horizontalCenter: parent.horizontalCenter
                title: "onboarding.crossApps.title"
                subtitle: "onboarding.crossApps.subtitle"
                subtitleColor: VRLColor.textPrimary
                titleSize: 32
            }
            Image {
                objectName: "crossAppsGrid"
                x: 40
                width: parent.width - 80
                height: Math.max(0, content.height - y)
                source: OnboardingScreenImages.url("cross_apps_grid")
                sourceSize.width: width
                fillMode: Image.PreserveAspectFit
                Accessible.ignored: true
            }
        }
        OnboardingFooter {
            id: footer
            objectName: "footer"
            anchors.bottom: parent.bottom
            width: parent.width
            hasBack: root.nodeView ? root.nodeView.hasBack : false
            isBackEnabled: hasBack
            isContinueEnabled: true
            onBack: root.nodeView.back()
            onContinueClicked: root.viewModel.continueToNextStep()
        }
    }
}
