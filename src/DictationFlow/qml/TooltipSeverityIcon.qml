// The leading icon of information and error tooltips: the white info image, or the orange
// warning triangle at the size of medium body text.
import QtQuick
import Vorela.DesignKit

Item {
    id: root
    property string severity: "info"

    implicitWidth: severity === "error" ? triangle.implicitWidth : 20
    implicitHeight: severity === "error" ? triangle.implicitHeight : 20
    Accessible.ignored: true

    PillIcon {
        anchors.fill: parent
        visible: root.severity !== "error"
        name: "icon.dictation.info"
        color: VRLColor.commonAlwaysWhite
    }
    VRLSymbol {
        id: triangle
        visible: root.severity === "error"
        name: "exclamationmark.triangle.fill"
        font: VRLTextStyle.size3Medium.font
        color: VRLColor.commonOrange
    }
}
