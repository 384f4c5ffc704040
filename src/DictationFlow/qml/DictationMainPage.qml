// The Dictation page: the hero and the settings in one scrolling column on the page background,
// with the microphone check over the whole window. It scrolls to the history once per request
// of the view model, and to the host's spoken-languages row when its picker opens.
import QtQuick
import QtQuick.Controls
import Vorela.AppUI.Controls
import Vorela.DesignKit
import Vorela.DictationFlow

Rectangle {
    id: root

    property QtObject viewModel
    property QtObject flowState
    // The host's slot: its spoken-languages row, and whether that row's picker is open.
    property Component spokenLanguagesSlot: null
    property bool isSpokenLanguagesPickerOpen: false
    readonly property alias flickable: scroller
    readonly property alias settingsSection: section

    color: VRLColor.surface_w_100
    objectName: "dictation.page"

    function scrollTo(item, anchorY, duration) {
        const target = Math.max(0, Math.min(scroller.contentHeight - scroller.height,
                                            item.mapToItem(scroller.contentItem, 0, 0).y - anchorY * scroller.height))
        scrollAnimation.duration = duration
        scrollAnimation.to = target
        scrollAnimation.restart()
    }

    DictationPageBindings {
        id: pageBindings
        viewModel: root.viewModel
        onHistoryScrollDue: root.scrollTo(section.historyGroup, 0, 250)
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {
            topPadding: 12
            bottomPadding: 12
        }

        Column {
            id: content
            x: 24
            y: 24
            width: scroller.width - 48
            spacing: 24

            DictationHeroView {
                width: parent.width
                flowState: root.flowState
            }
            DictationSettingsSection {
                id: section
                width: parent.width
                viewModel: root.viewModel
                spokenLanguagesSlot: root.spokenLanguagesSlot
                isSpokenLanguagesPickerOpen: root.isSpokenLanguagesPickerOpen
                onSpokenLanguagesPickerOpenWritten: function(open) { root.isSpokenLanguagesPickerOpen = open }
            }
            ScrollContentBottomReader {
                id: bottomReader
                fade: bottomFade
            }
        }
        NumberAnimation on contentY {
            id: scrollAnimation
            running: false
            easing.type: Easing.InOutQuad
        }
    }

    BottomScrollFade {
        id: bottomFade
        anchors.fill: scroller
        color: VRLColor.surface_w_100
        readers: [bottomReader]
    }


    onIsSpokenLanguagesPickerOpenChanged: {
        if (isSpokenLanguagesPickerOpen)
            scrollTo(section.engineGroup, 0.12, 200)
    }
    Component.onCompleted: pageBindings.scrollToHistoryIfRequested()
    Connections {
        target: root.viewModel
        function onPendingHistoryScrollIDChanged() { pageBindings.scrollToHistoryIfRequested() }
    }

    DictationMicCheckPresenter {
        viewModel: root.viewModel
        card: Component {
            DictationMicCheckCard {
                viewModel: root.viewModel
            }
        }
    }
}
