// The provider's logo on a faint 38-point tile; an unknown provider shows the tile alone.
import QtQuick
import Vorela.DesignKit
import Vorela.AppUI.Controls

Item {
    id: root

    property string provider: "unknown"
    readonly property url logoSource: provider === "vorela"
        ? "qrc:/qt-project.org/imports/Vorela/AppUI/Controls/assets/logo.vorela.svg" : ""

    width: 38
    height: 38
    Accessible.ignored: true

    Item {
        id: tile
        anchors.fill: parent
        // Without shaders the tile rounds its own corners and the logo is painted rounded.
        visible: !VRLGraphics.shaderEffects
        Rectangle {
            anchors.fill: parent
            radius: VRLGraphics.shaderEffects ? 0 : corners.radius
            color: Qt.rgba(VRLColor.backgroundInverted.r, VRLColor.backgroundInverted.g, VRLColor.backgroundInverted.b, 0.03)
        }
        Image {
            objectName: "logo"
            anchors.fill: parent
            visible: VRLGraphics.shaderEffects && root.provider === "vorela"
            // The tile is hidden (the mask draws it): `visible` reads false here.
            source: VRLGraphics.shaderEffects ? root.logoSource : ""
            sourceSize: Qt.size(38, 38)
            fillMode: Image.PreserveAspectFit
        }
        VRLPaintedImage {
            objectName: "paintedLogo"
            anchors.fill: parent
            visible: !VRLGraphics.shaderEffects && root.provider === "vorela"
            source: VRLGraphics.shaderEffects ? "" : root.logoSource
            cornerRadius: corners.radius
        }
    }
    Rectangle {
        id: corners
        anchors.fill: parent
        radius: 6
        visible: false
    }
    Loader {
        anchors.fill: parent
        active: VRLGraphics.shaderEffects
        sourceComponent: VRLOpacityMask {
            source: tile
            maskSource: corners
        }
    }
}
