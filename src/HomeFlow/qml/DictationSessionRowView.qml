// One dictation session of the history: the label, the application chip, the retry badge and,
// on hover, play, copy, report and more; below, the transcript (or its placeholder, the
// no-speech badge or the unavailable text) and the time. Every action goes to `action(name,
// fromMenu)`; the row keeps only hover, the copy check, expansion and its measured height.
import QtQuick
import QtQuick.Controls
import Vorela.AppUI
import Vorela.DesignKit
import Vorela.HomeFlow

HistoryRowFrame {
    id: root

    property QtObject pageModel
    property string sessionId
    property string transcriptionText
    property string transcriptionState: "available"
    property bool hasText: false
    property bool hasAudio: false
    property bool canRetryTranscript: false
    property var appName
    property var appBundleId
    property string formattedTime
    property bool isPlaying: false
    property bool isRetrying: false
    property bool showRetryFailedBadge: false
    property bool showNoSpeechBadge: false

    signal action(string name, bool fromMenu)
    signal expand()

    property bool isExpanded: false
    property real lastTranscriptHeight: -1

    function t(key, fallback) { return pageModel ? pageModel.text(key, fallback) : (fallback || key); }

    objectName: "dictationRow"
    Accessible.name: t("main.home.live.dictatedIn", "Dictated in") + (appName ? " " + appName : "")
    onCopyRequested: root.action("copy", false)
    onContextMenuRequested: actionMenu.popup()

    onSessionIdChanged: {
        lastTranscriptHeight = -1;
        isExpanded = false;
    }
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
                height: actionLabel.implicitHeight
                anchors.verticalCenter: parent.verticalCenter
                ActionTypeLabelView {
                    id: actionLabel
                    icon: "mic.fill"
                    text: root.t("main.home.live.dictatedIn", "Dictated in")
                    color: VRLColor.textSecondary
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
            Rectangle {
                objectName: "retryFailedBadge"
                Accessible.ignored: !visible
                visible: root.showRetryFailedBadge
                anchors.verticalCenter: parent.verticalCenter
                width: failedRow.implicitWidth + 12
                height: failedRow.implicitHeight + 4
                radius: height / 2
                color: VRLColor.commonRedBackground
                Row {
                    id: failedRow
                    anchors.centerIn: parent
                    spacing: 4
                    HomeText { text: VRLSymbols.glyph("exclamationmark.triangle.fill"); size: 11; color: VRLColor.commonRed }
                    HomeText { text: root.t("home.session.retryFailed", "Retry failed"); size: 11; color: VRLColor.commonRed }
                }
            }
        }
        Row {
            id: trailing
            objectName: "trailingButtons"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            readonly property bool shown: root.isHovering && !root.isSelectionMode
            opacity: shown ? 1 : 0
            // Shown under the pointer only, but a screen reader, which has none, presses them too.
            enabled: !root.isSelectionMode
            Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.InOutQuad } }
            HomeIconButton {
                objectName: "playButton"
                visible: root.hasAudio
                symbol: root.isPlaying ? "pause.fill" : "play.fill"
                symbolSize: 10
                accessibleName: root.isPlaying ? root.t("home.session.pause", "Pause")
                                               : root.t("home.session.listenToRecording", "Listen to Recording")
                onClicked: root.action("play", false)
            }
            HomeIconButton {
                objectName: "copyButton"
                enabled: root.hasText && !root.isSelectionMode
                symbol: root.showCopyCheck ? "checkmark" : ""
                glyph: root.showCopyCheck ? "" : "\u29C9"
                symbolSize: 10
                symbolWeight: root.showCopyCheck ? Font.Bold : Font.Normal
                symbolColor: root.showCopyCheck ? AppUIViews.brandBlue
                           : root.hasText ? VRLColor.textPrimary : VRLColor.textTertiary
                accessibleName: root.t("home.session.copyText", "Copy text")
                onClicked: root.copy()
            }
            HomeIconButton {
                objectName: "reportButton"
                symbol: "exclamationmark.bubble"
                symbolWeight: Font.DemiBold
                accessibleName: root.t("home.session.reportIssue", "Report issue")
                onClicked: root.action("reportIssue", false)
            }
            HomeIconButton {
                objectName: "moreButton"
                glyph: "\u22EF"
                accessibleName: root.t("home.session.moreActions", "More actions")
                onClicked: actionMenu.popup(this, 0, height)
            }
        }
    }

    Row {
        width: parent.width
        spacing: 24
        Item {
            id: transcriptArea
            width: parent.width - 24 - 60
            // Only the one shown counts.
            height: placeholder.visible ? placeholder.height : noSpeech.visible ? noSpeech.height
                  : transcript.visible ? transcript.height : unavailable.implicitHeight
            VRLSkeleton {
                id: placeholder
                objectName: "retryingPlaceholder"
                Accessible.ignored: !visible
                visible: root.isRetrying
                width: parent.width
                height: root.lastTranscriptHeight > 0 ? root.lastTranscriptHeight : implicitHeight
                fallbackLines: 2
                barHeight: 14
                barSpacing: 6
                Accessible.name: root.t("home.session.skeletonAccessibilityLabel", "Transcribing again")
            }
            Rectangle {
                id: noSpeech
                objectName: "noSpeechBadge"
                Accessible.ignored: !visible
                visible: !root.isRetrying && root.showNoSpeechBadge
                width: noSpeechRow.implicitWidth + 20
                height: noSpeechRow.implicitHeight + 8
                radius: 8
                color: VRLColor.commonOrangeBackground
                Row {
                    id: noSpeechRow
                    anchors.centerIn: parent
                    spacing: 6
                    HomeText { text: VRLSymbols.glyph("waveform"); color: VRLColor.commonOrange }
                    HomeText { text: root.t("home.session.retryNoSpeech", "No speech found in the recording"); color: VRLColor.commonOrange }
                }
            }
            ExpandableSessionText {
                id: transcript
                objectName: "transcript"
                Accessible.ignored: !visible
                visible: !root.isRetrying && !root.showNoSpeechBadge && root.hasText
                width: parent.width
                pageModel: root.pageModel
                text: root.hasText ? root.transcriptionText : ""
                backdrop: root.backdrop
                collapsedLineLimit: 5
                expandedMaxHeight: 320
                isRowHovered: root.isHovering
                isExpanded: root.isExpanded
                onIsExpandedChanged: root.isExpanded = isExpanded
                onTogglePillHoverChanged: hovering => root.isPointerOnExpandPill = hovering
                onHeightChanged: if (visible && height > 0 && root.lastTranscriptHeight !== height) root.lastTranscriptHeight = height
                height: implicitHeight
            }
            Column {
                id: unavailable
                objectName: "unavailableText"
                Accessible.ignored: !visible
                visible: !root.isRetrying && !root.showNoSpeechBadge && !root.hasText
                width: parent.width
                spacing: 4
                HomeText {
                    width: parent.width
                    text: root.transcriptionState === "emptyText"
                          ? root.t("home.session.emptyTranscript", "Empty Transcript")
                          : root.t("home.session.transcriptUnavailable", "Transcript unavailable")
                    color: VRLColor.textSecondary
                }
                HomeText {
                    visible: root.transcriptionState !== "emptyText" && root.canRetryTranscript
                    width: parent.width
                    text: root.t("home.session.retryTranscriptHint", "Retry from the saved audio recording.")
                    size: 12
                    weight: Font.Normal
                    color: VRLColor.textTertiary
                }
            }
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
        id: actionMenu
        objectName: "actionMenu"
        MenuItem {
            visible: root.canRetryTranscript
            height: visible ? implicitHeight : 0
            enabled: !root.isRetrying
            text: root.isRetrying ? root.t("home.session.retryingTranscript", "Retrying transcript…")
                                  : root.t("home.session.retryTranscript", "Retry transcript")
            onTriggered: root.action("retryTranscript", true)
        }
        MenuItem {
            visible: root.hasAudio
            height: visible ? implicitHeight : 0
            text: root.isPlaying ? root.t("home.session.pause", "Pause")
                                 : root.t("home.session.listenToRecording", "Listen to Recording")
            onTriggered: root.action("play", true)
        }
        MenuItem {
            visible: root.hasAudio
            height: visible ? implicitHeight : 0
            text: root.t("home.session.downloadAudio", "Download audio")
            onTriggered: root.action("downloadAudio", true)
        }
        MenuItem {
            text: root.t("home.session.settings", "Settings")
            onTriggered: root.action("openSettings", true)
        }
        MenuSeparator {}
        MenuItem {
            objectName: "deleteItem"
            text: root.t("home.session.deleteTranscript", "Delete transcript")
            onTriggered: root.action("deleteTranscript", true)
        }
    }
}
