// The provider's logo on a faint 38-point tile; an unknown provider shows the tile alone.
import QtQuick
import Qt5Compat.GraphicalEffects
import Vorela.DesignKit
import Vorela.AppUI.Controls

Item {
    id: root

    property string provider: "unknown"

    width: 38
    height: 38
    Accessible.ignored: true

    Item {
        id: tile
        anchors.fill: parent
        visible: false
        Rectangle {
            anchors.fill: parent
            color: Qt.rgba(VRLColor.backgroundInverted.r, VRLColor.backgroundInverted.g, VRLColor.backgroundInverted.b, 0.03)
        }
        Image {
            objectName: "logo"
            anchors.fill: parent
            visible: root.provider === "vorela"
            // The tile is hidden (the mask draws it): `visible` reads false here.
            source: root.provider === "vorela" ? "qrc:/qt-project.org/imports/Vorela/AppUI/Controls/assets/logo.vorela.svg" : ""
            sourceSize: Qt.size(38, 38)
            fillMode: Image.PreserveAspectFit
        }
    }
    Rectangle {
        id: corners
        anchors.fill: parent
        radius: 6
        visible: false
    }
    OpacityMask {
        anchors.fill: parent
        source: tile
        maskSource: corners
    }
}
