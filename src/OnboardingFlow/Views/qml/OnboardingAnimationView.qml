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
                autoPlay: false
                Accessible.ignored: true
                property bool started: false
                property bool done: false
                // Our own playhead, on the animation clock: the player's own, once moved back over
                // frames its renderer has already prepared (any play() after it has loaded),
                // waits for ever for a frame that renderer never makes. Each step is a jump that
                // drops the frames behind it; the last frame is played, not jumped to, so that it
                // is drawn even when the renderer's notice of it comes before the player listens.
                property int frame: 0
                onFrameChanged: if (started && !done) gotoAndStop(frame)
                onStatusChanged: begin()
                Component.onCompleted: begin()

                function begin() {
                    if (status !== LottieAnimation.Ready || started)
                        return;
                    started = true;
                    if (VRLAppearance.reduceMotion) {
                        frame = endFrame;
                        gotoAndPlay(endFrame);
                        return;
                    }
                    frame = startFrame;
                    gotoAndStop(startFrame);
                    playhead.start();
                }
                NumberAnimation {
                    id: playhead
                    target: player
                    property: "frame"
                    from: player.startFrame
                    to: player.endFrame
                    duration: Math.max(1, (player.endFrame - player.startFrame) * 1000 / Math.max(1, player.frameRate))
                    loops: root.loops ? Animation.Infinite : 1
                    paused: running && !root.windowShown
                    onFinished: {
                        player.gotoAndPlay(player.endFrame);
                        player.done = true;
                        root.finished();
                    }
                }
            }
        }
    }
}
