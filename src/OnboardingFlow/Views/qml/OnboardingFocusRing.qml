// Where the keyboard focus is on an onboarding control: an accent outline just outside the
// control's shape. Fill the control with it and give its corner radius.
import QtQuick
import Vorela.DesignKit

Rectangle {
    property bool shown: false
    property real cornerRadius: 4

    objectName: "focusRing"
    anchors.margins: -3
    z: 1
    visible: shown
    radius: cornerRadius + 3
    color: "transparent"
    border.width: 2
    border.color: VRLColor.commonElectricPrimary
    Accessible.ignored: true
}
