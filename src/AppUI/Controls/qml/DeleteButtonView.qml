import QtQuick
import Vorela.DesignKit
import Vorela.AppUI.Controls

ModelActionButton {
    hoverBackgroundColor: VRLColor.commonRedBackground
    accessibleName: "Delete"
    TemplateImage { anchors.centerIn: parent; width: 16; height: 16; name: "icon.trash"; color: VRLColor.commonRed }
}
