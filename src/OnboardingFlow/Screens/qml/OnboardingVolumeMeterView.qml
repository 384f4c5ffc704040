// The microphone level as fifteen bars lit from the left, centred in whatever size it is given.
// The bars glide from frame to frame and stop asking for frames once they stand still.
import QtQuick
import Vorela.DesignKit
import Vorela.OnboardingFlow

OnboardingVolumeMeter {
    activeColor: VRLColor.commonElectricPrimary
    inactiveColor: Qt.rgba(VRLColor.textSecondary.r, VRLColor.textSecondary.g, VRLColor.textSecondary.b,
                           VRLColor.textSecondary.a * 0.3)
    Accessible.ignored: true
}
