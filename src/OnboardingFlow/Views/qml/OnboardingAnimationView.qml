// A vector animation "animations/<resourceName>.json" of the module's resources, fitted into the
// view or filling it (cropped), looping or played once, raising `finished` when a single play
// completes. It pauses while its window is hidden. A missing file shows the placeholder; one
// that cannot be read stays empty. With reduced motion it shows its last frame and never
// finishes. `showsStill` once a stopped animation (reduced motion, a single play ended) holds
// its last frame for good.
import QtQuick
import QtQuick.Window
import Qt.labs.lottieqt
import Vorela.DesignKit
import Vorela.OnboardingFlow

Item {
    id: root

    property string resourceName
    property bool loops: false
    property bool fills: false
    readonly property url animationUrl: OnboardingMedia.animation(resourceName)
    readonly property bool isPlaceholder: animationUrl.toString().length === 0
    readonly property size canvasSize: isPlaceholder ? Qt.size(0, 0) : OnboardingMedia.animationSize(animationUrl)
    readonly property bool isReadable: canvasSize.width > 0 && canvasSize.height > 0
    readonly property bool windowShown: Window.window !== null && Window.window.visibility !== Window.Hidden
                                        && Window.window.visibility !== Window.Minimized
    readonly property bool showsStill: loader.item !== null && loader.item.stillShown
    signal finished()

    Accessible.ignored: !isPlaceholder

    Loader {
        objectName: "placeholder"
        active: root.isPlaceholder
        anchors.fill: parent
        sourceComponent: OnboardingMediaPlaceholder {
            cornerRadius: 20
        }
    }

    Item {
        objectName: "animationFrame"
        anchors.fill: parent
        clip: root.fills
        visible: root.isReadable

        Loader {
            id: loader
            active: root.isReadable
            anchors.centerIn: parent
            width: root.canvasSize.width
            height: root.canvasSize.height
            scale: {
                const sx = parent.width / root.canvasSize.width;
                const sy = parent.height / root.canvasSize.height;
                return root.fills ? Math.max(sx, sy) : Math.min(sx, sy);
            }
            sourceComponent: Item {
                id: holder
                readonly property bool stillShown: still.status === Image.Ready
                readonly property real pixelRatio: Screen.devicePixelRatio
                // The player keeps a frame only until it paints it once: any later repaint of a
                // stopped player draws nothing, and a frame rendered before the stop can paint
                // the empty stop frame. A stopped animation shows a still taken of its frame.
                LottieAnimation {
                    id: player
                    objectName: "player"
                    anchors.fill: parent
                    visible: still.status !== Image.Ready
                    source: root.animationUrl
                    loops: root.loops ? Animation.Infinite : 1
                    autoPlay: false
                    Accessible.ignored: true
                    property bool started: false
                    property bool done: false
                    onStatusChanged: begin()
                    Component.onCompleted: begin()
                    onFinished: {
                        done = true;
                        if (root.loops)
                            return;
                        if (!VRLAppearance.reduceMotion)
                            root.finished();
                        keepLastFrame();
                    }

                    function begin() {
                        if (status !== LottieAnimation.Ready || started)
                            return;
                        started = true;
                        if (VRLAppearance.reduceMotion)
                            keepLastFrame();
                        else
                            play();
                    }
                    function keepLastFrame() {
                        gotoAndStop(endFrame);
                        stillTaker.restart();
                    }
                    Connections {
                        target: root
                        function onWindowShownChanged() {
                            if (!player.started || player.done || VRLAppearance.reduceMotion)
                                return;
                            if (root.windowShown)
                                player.play();
                            else
                                player.pause();
                        }
                    }
                }
                Image {
                    id: still
                    objectName: "still"
                    property var grab: null
                    anchors.fill: parent
                    visible: status === Image.Ready
                    cache: false
                }
                // Takes the still, at the player's own resolution, once the stop frame is on
                // screen; asks for the frame again while the player shows nothing. A last frame
                // that is empty itself is left to the player after a few tries.
                Timer {
                    id: stillTaker
                    property int tries: 0
                    interval: 50
                    onTriggered: {
                        const ratio = holder.pixelRatio;
                        const taken = player.grabToImage(function (result) {
                            if (OnboardingMedia.isPainted(result.image)) {
                                still.grab = result;
                                still.source = result.url;
                                return;
                            }
                            if (++tries >= 40)
                                return;
                            player.gotoAndStop(player.endFrame);
                            stillTaker.restart();
                        }, Qt.size(Math.ceil(player.width * ratio), Math.ceil(player.height * ratio)));
                        if (!taken)
                            restart();
                    }
                }
            }
        }
    }
}
