import QtQuick
import Vorela.DesignKit
import Vorela.AppUI.Controls

ModelActionButton {
    hoverBackgroundColor: VRLColor.commonElectricBackground
    accessibleName: "Download"
    Rectangle { anchors.centerIn: parent; width: 16; height: 16; radius: 8; color: VRLColor.commonElectricTiny }
    TemplateImage { anchors.centerIn: parent; width: 16; height: 16; name: "icon.arrow.down"; color: VRLColor.commonAlwaysWhite }
}
