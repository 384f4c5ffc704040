// A vector animation "animations/<resourceName>.json" of the module's resources, fitted into the
// view or filling it (cropped), looping or played once, raising `finished` when a single play
// completes. It pauses while its window is hidden. A missing file shows the placeholder; one
// that cannot be read stays empty. With reduced motion it shows its last frame and never
// finishes.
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
            sourceComponent: LottieAnimation {
                id: player
                objectName: "player"
                anchors.fill: parent
                source: root.animationUrl
                loops: root.loops && !VRLAppearance.reduceMotion ? Animation.Infinite : 1
                autoPlay: false
                Accessible.ignored: true
                property bool started: false
                property bool done: false
                onStatusChanged: begin()
                Component.onCompleted: begin()
                onFinished: {
                    done = true;
                    if (!root.loops && !VRLAppearance.reduceMotion)
                        root.finished();
                }

                function begin() {
                    if (status !== LottieAnimation.Ready || started)
                        return;
                    started = true;
                    // Stopping on the last frame can miss the moment the frame is rendered and
                    // stay empty; playing just that frame keeps polling until it is drawn.
                    if (VRLAppearance.reduceMotion)
                        gotoAndPlay(endFrame);
                    else
                        play();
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
        }
    }
}
