// The loading skeleton's pulse: the content fades from 0.95 to 0.52 and back, 0.82 s each way,
// after `delay`, for as long as it is on screen.
import QtQuick

SequentialAnimation {
    id: root

    property Item target
    property real delay: 0

    running: target !== null && target.visible
    PauseAnimation { duration: Math.max(0, root.delay * 1000) }
    SequentialAnimation {
        loops: Animation.Infinite
        NumberAnimation { target: root.target; property: "opacity"; from: 0.95; to: 0.52; duration: 820; easing.type: Easing.InOutQuad }
        NumberAnimation { target: root.target; property: "opacity"; from: 0.52; to: 0.95; duration: 820; easing.type: Easing.InOutQuad }
    }
    onStopped: if (target) target.opacity = 0.95
}
