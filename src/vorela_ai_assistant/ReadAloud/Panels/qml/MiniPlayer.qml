// The mini player bound to its view model; the host opens the menu.
import QtQuick
import Vorela.ReadAloudPanels

MiniPlayerView {
    required property MiniPlayerViewModel model

    playing: model.isPlaying
    buffering: model.isBuffering
    elapsedTime: model.elapsedTime
    suspended: model.isPlaybackSuspended
    leftCorner: model.isLeftCorner
    onPlayPauseRequested: model.playPause()
    onCloseRequested: model.close()
    onMenuRequested: (point) => model.openMenu(mapToGlobal(point.x, point.y))
}
