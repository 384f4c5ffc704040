// The editor's buttons: the primary one fills with the accent while it can act and greys out
// otherwise; the secondary one sits on the base surface with a thin outline. Pressing changes
// nothing in their look.
import QtQuick
import QtQuick.Controls
import Vorela.DesignKit

AbstractButton {
    id: root

    property bool primary: true
    // Primary only: drawn active.
    property bool isActive: true

    leftPadding: 12
    rightPadding: 12
    topPadding: 4
    bottomPadding: 4
    Accessible.role: Accessible.Button
    Accessible.name: text

    contentItem: VRLText {
        text: root.text
        textStyle: VRLTextStyle.size2Medium
        color: !root.primary ? VRLColor.textPrimary
                             : root.isActive ? VRLColor.commonAlwaysWhite : VRLColor.textQuaternary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: height / 2
        color: !root.primary ? VRLColor.surface_w_100
                             : root.isActive ? VRLColor.commonElectricPrimary : VRLColor.surface_0_100
        border.width: root.primary ? 0 : 1
        border.color: VRLColor.borderPrimary
    }
}
