// A scroll view without visible scroll bars that reports its phases through `tracker`
// (dragging while the user drags, decelerating until the offset settles, did-scroll).
import QtQuick
import Vorela.DesignKit

Flickable {
    id: root

    readonly property alias tracker: tracker
    // Progress along the vertical axis (1 when everything fits); writing moves the content.
    property real scrollProgress: tracker.progress(contentHeight, height, contentY)

    clip: true
    boundsBehavior: Flickable.StopAtBounds

    VRLScrollTracker { id: tracker }

    onContentXChanged: tracker.offsetChanged(Qt.point(contentX, contentY))
    onContentYChanged: tracker.offsetChanged(Qt.point(contentX, contentY))
    onDraggingChanged: tracker.wheel(dragging ? VRLScrollTracker.Began : VRLScrollTracker.Ended)

    function setScrollProgress(progress) {
        const y = tracker.offsetForProgress(progress, contentHeight, height, topMargin, bottomMargin)
        if (y !== undefined)
            contentY = y
    }
}
