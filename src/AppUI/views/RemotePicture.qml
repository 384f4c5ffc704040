// A remote picture cut to a circle: loaded only from http(s), decoded small, shown once ready.
// `ready` tells the caller to stop showing its fallback. Without shaders nothing can cut a
// downloaded picture, so it shows square.
import QtQuick
import Vorela.AppUI
import Vorela.DesignKit

Item {
    id: root

    property url source
    readonly property bool ready: picture.status === Image.Ready

    Accessible.ignored: true

    Image {
        id: picture
        anchors.fill: parent
        source: root.source
        asynchronous: true
        fillMode: Image.PreserveAspectCrop
        sourceSize: Qt.size(AppUIViews.remoteMaxSourcePixels, AppUIViews.remoteMaxSourcePixels)
        visible: !VRLGraphics.shaderEffects
    }
    Loader {
        anchors.fill: parent
        active: VRLGraphics.shaderEffects
        visible: root.ready
        sourceComponent: VRLOpacityMask {
            source: picture
            maskSource: Rectangle { width: root.width; height: root.height; radius: root.width / 2 }
        }
    }
}
