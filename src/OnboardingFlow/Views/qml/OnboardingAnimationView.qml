// A vector animation "animations/<resourceName>.json" of the module's resources, fitted into the
// view or filling it (cropped), looping or played once, raising `finished` when a single play
// completes. A frame moves on only once drawn, so it waits while its window is hidden. A missing
// file shows the placeholder; one that cannot be read stays empty. With reduced motion it shows
// its last frame and never finishes.
import QtQuick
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

                // Every play(), pause() or jump sets the player's render thread to the frame it
                // lands on and drops only the frames before it: when that thread has already made
                // this frame and the next, it makes those two again after each is drawn, never the
                // third, and the player waits for that for ever. Loading starts the thread before
                // Ready, so it may have made the first two frames: playback starts on the second,
                // which leaves it at most that one, and the player is never moved again (a hidden
                // window draws no frame, so it needs no pause).
                function begin() {
                    if (status !== LottieAnimation.Ready || started)
                        return;
                    started = true;
                    // Stopping on the last frame can miss the moment the frame is rendered and
                    // stay empty; playing just that frame keeps polling until it is drawn.
                    if (VRLAppearance.reduceMotion)
                        gotoAndPlay(endFrame);
                    else
                        gotoAndPlay(startFrame + 1);
                }
            }
        }
    }
}
