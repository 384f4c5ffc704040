// One listening session of the history: the label (listened or listening, in which application),
// play again or pause, copy and more on hover, the listened text and the time.
import QtQuick
import QtQuick.Controls
import Vorela.AppUI
import Vorela.DesignKit
import Vorela.HomeFlow

HistoryRowFrame {
    id: root

    property QtObject pageModel
    property string sessionId
    property string sessionText
    property var appName
    property var appBundleId
    property string formattedTime
    // "playing", "paused" or "idle".
    property string playbackState: "idle"
    property bool isExpanded: false

    signal play()
    signal copyText()
    signal deleteSession()
    signal openSettings()
    signal expand()

    readonly property bool isActive: playbackState === "playing" || playbackState === "paused"
    readonly property string labelText: !!appName
        ? (isActive ? t("home.tts.listeningIn", "Listening in") : t("home.tts.listenedIn", "Listened in"))
        : (isActive ? t("home.tts.listening", "Listening") : t("home.tts.listened", "Listened"))

    function t(key, fallback) { return pageModel ? pageModel.text(key, fallback) : (fallback || key); }

    objectName: "ttsRow"
    Accessible.name: labelText + (appName ? " " + appName : "")
    onCopyRequested: root.copyText()
    onContextMenuRequested: menu.popup()
    onSessionIdChanged: isExpanded = false
    onIsExpandedChanged: {
        if (isExpanded)
            root.expand();
        isPointerOnExpandPill = false;
    }

    Item {
        width: parent.width
        height: Math.max(labelGroup.implicitHeight, trailing.implicitHeight)
        Row {
            id: labelGroup
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            Item {
                width: 96
                height: label.implicitHeight
                anchors.verticalCenter: parent.verticalCenter
                ActionTypeLabelView {
                    id: label
                    icon: "speaker.wave.2"
                    text: root.labelText
                    isShowingCheckbox: root.isSelectionMode || root.isHovering
                    isSelected: root.isSelected
                    isHovering: root.isHovering
                    canToggle: !root.isSelectionMode
                    onToggleSelected: root.toggleSelected()
                }
            }
            AppChipView {
                visible: !!root.appName
                anchors.verticalCenter: parent.verticalCenter
                name: root.appName || ""
                bundleId: root.appBundleId
            }
        }
        Row {
            id: trailing
            objectName: "trailingButtons"
            readonly property bool shown: root.isHovering && !root.isSelectionMode
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            opacity: shown ? 1 : 0
            // Shown under the pointer only, but a screen reader, which has none, presses them too.
            enabled: !root.isSelectionMode
            Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.InOutQuad } }
            HomeIconButton {
                objectName: "playButton"
                symbol: root.playbackState === "playing" ? "pause.fill" : "play.fill"
                symbolSize: 10
                accessibleName: root.playbackState === "playing" ? root.t("home.tts.pause", "Pause")
                                                                 : root.t("home.tts.playAgain", "Play again")
                onClicked: root.play()
            }
            HomeIconButton {
                objectName: "copyButton"
                symbol: root.showCopyCheck ? "checkmark" : ""
                glyph: root.showCopyCheck ? "" : "\u29C9"
                symbolSize: 10
                symbolWeight: root.showCopyCheck ? Font.Bold : Font.Normal
                symbolColor: root.showCopyCheck ? AppUIViews.brandBlue : VRLColor.textPrimary
                accessibleName: root.t("home.tts.copyText", "Copy text")
                onClicked: root.copy()
            }
            HomeIconButton {
                objectName: "moreButton"
                glyph: "\u22EF"
                accessibleName: root.t("home.tts.moreActions", "More actions")
                onClicked: menu.popup(this, 0, height)
            }
        }
    }

    Row {
        width: parent.width
        spacing: 24
        ExpandableSessionText {
            objectName: "listenedText"
            width: parent.width - 24 - 60
            height: implicitHeight
            pageModel: root.pageModel
            text: root.sessionText
            backdrop: root.backdrop
            isRowHovered: root.isHovering
            isExpanded: root.isExpanded
            onIsExpandedChanged: root.isExpanded = isExpanded
            onTogglePillHoverChanged: hovering => root.isPointerOnExpandPill = hovering
        }
        HomeText {
            objectName: "time"
            width: 60
            horizontalAlignment: Text.AlignRight
            text: root.formattedTime
            size: 12
            color: VRLColor.textTertiary
        }
    }

    Menu {
        id: menu
        objectName: "actionMenu"
        MenuItem {
            text: root.t("home.tts.settings", "Settings")
            onTriggered: root.openSettings()
        }
        MenuSeparator {}
        MenuItem {
            objectName: "deleteItem"
            text: root.t("home.tts.delete", "Delete")
            onTriggered: root.deleteSession()
        }
    }
}
