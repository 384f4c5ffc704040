// The page's scrolling column: the header, then the settings. A scroll request pending in the
// view model is served when the page is shown and whenever a new one arrives: consumed, then the
// history card is brought to the top 50 ms later.
import QtQuick
import QtQuick.Controls
import Vorela.DesignKit

Rectangle {
    id: root

    property QtObject viewModel
    property QtObject statsState
    property QtObject sectionModel
    property QtObject pickerModel

    color: VRLColor.surface_w_100

    function servePendingScroll() {
        if (!viewModel || viewModel.pendingHistoryScrollID === "" || !root.visible)
            return;
        viewModel.consumePendingHistoryScroll();
        scrollDelay.restart();
    }

    onVisibleChanged: servePendingScroll()
    Component.onCompleted: servePendingScroll()
    Connections {
        target: root.viewModel
        function onPendingHistoryScrollIDChanged() { root.servePendingScroll(); }
    }
    Timer {
        id: scrollDelay
        interval: 50
        onTriggered: {
            const card = section.historyCard;
            const top = card.mapToItem(content, 0, 0).y + content.y;
            scrollAnimation.to = Math.max(0, Math.min(top, scroll.contentHeight - scroll.height));
            scrollAnimation.restart();
        }
    }
    NumberAnimation {
        id: scrollAnimation
        objectName: "tts.scrollAnimation"
        target: scroll
        property: "contentY"
        duration: 250
        easing.type: Easing.InOutQuad
    }

    Flickable {
        id: scroll
        objectName: "tts.scroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            policy: ScrollBar.AlwaysOn
            topPadding: 12
            bottomPadding: 12
        }

        Column {
            id: content
            x: 24
            y: 24
            width: scroll.width - 48
            spacing: 24

            TextToSpeechHeroView {
                width: content.width
                viewModel: root.viewModel
                statsState: root.statsState
                shortcutKeys: root.viewModel && root.viewModel.settingsState
                              ? root.viewModel.settingsState.playShortcutKeys : []
                bindText: root.viewModel && root.viewModel.settingsState
                          ? root.viewModel.settingsState.playShortcutBindText : ""
            }
            TextToSpeechSettingsSection {
                id: section
                width: content.width
                viewModel: root.viewModel
                sectionModel: root.sectionModel
                pickerModel: root.pickerModel
            }
        }
    }
}
