import QtQuick
import Vorela.DesignKit
import Vorela.AppUI.Controls

ModelActionButton {
    hoverBackgroundColor: VRLColor.commonElectricBackground
    accessibleName: "Retry"
    Rectangle { anchors.centerIn: parent; width: 16; height: 16; radius: 8; color: VRLColor.commonElectricTiny }
    TemplateImage { anchors.centerIn: parent; width: 10; height: 10; name: "icon.retry"; color: VRLColor.commonAlwaysWhite }
}
