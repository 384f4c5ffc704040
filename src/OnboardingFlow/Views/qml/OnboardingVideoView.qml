// A short silent illustration: our own scene "videos/<resourceName>.qml" of the module's
// resources, filling the view (cropped, aspect kept) with rounded corners. It loops, or with
// `playsOnce` plays once, stops on its last frame and raises `finished`. A missing scene shows
// the placeholder; with reduced motion the scene shows its last frame and never finishes.
// A scene is an Item with a design size, `duration` (seconds) and `time` (seconds, set here).
// On an opaque `backdrop` the corners are that colour drawn over the scene's, which gives the
// pixels of a mask without its layer or the effects module it loads.
import QtQuick
import Vorela.DesignKit
import Vorela.OnboardingFlow

Item {
    id: root

    property string resourceName
    property real cornerRadius: 0
    property bool playsOnce: false
    property color backdrop: "transparent"
    readonly property url sceneUrl: OnboardingMedia.scene(resourceName)
    readonly property bool isPlaceholder: sceneUrl.toString().length === 0
    readonly property Item scene: loader.item
    signal finished()

    Accessible.ignored: !isPlaceholder

    Loader {
        objectName: "placeholder"
        active: root.isPlaceholder
        anchors.fill: parent
        sourceComponent: OnboardingMediaPlaceholder {
            cornerRadius: root.cornerRadius
        }
    }

    Item {
        id: frame
        objectName: "videoFrame"
        visible: !root.isPlaceholder
        anchors.fill: parent
        // Without shaders the scene is cut square by the clip below.
        layer.enabled: VRLGraphics.shaderEffects && visible && root.cornerRadius > 0 && !corners.visible
        layer.effect: VRLOpacityMask {
            maskSource: Rectangle {
                width: frame.width
                height: frame.height
                radius: root.cornerRadius
            }
        }
        clip: true

        Loader {
            id: loader
            active: !root.isPlaceholder
            source: root.sceneUrl
            readonly property real fill: item && item.implicitWidth > 0 && item.implicitHeight > 0
                ? Math.max(frame.width / item.implicitWidth, frame.height / item.implicitHeight) : 1
            anchors.centerIn: parent
            width: item ? item.implicitWidth : 0
            height: item ? item.implicitHeight : 0
            scale: fill
            onLoaded: {
                item.Accessible.ignored = true;
                if (VRLAppearance.reduceMotion)
                    item.time = item.duration;
                else
                    clock.restart();
            }
        }
    }

    Item {
        id: corners
        objectName: "corners"
        visible: VRLGraphics.shaderEffects && frame.visible && root.cornerRadius > 0 && root.backdrop.a === 1
        anchors.fill: frame
        clip: true

        // Its inner edge is the rounded frame; past the corner's diagonal it needs half the radius.
        Rectangle {
            readonly property real band: Math.ceil(root.cornerRadius / 2)
            x: -band
            y: -band
            width: parent.width + 2 * band
            height: parent.height + 2 * band
            radius: root.cornerRadius + band
            color: "transparent"
            border.width: band
            border.color: root.backdrop
        }
    }

    NumberAnimation {
        id: clock
        target: loader.item
        property: "time"
        from: 0
        to: loader.item ? loader.item.duration : 0
        duration: loader.item ? loader.item.duration * 1000 : 0
        loops: root.playsOnce ? 1 : Animation.Infinite
        onFinished: if (root.playsOnce) root.finished()
    }
}
