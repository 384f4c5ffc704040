// The Home page: one list over the history's keyed rows, with the update banner, the library
// card, the hero, the feature cards, the paused banner, the list states and the live dictation
// above the rows, the history header pinned once it reaches the top, the page's alerts, the
// bulk-delete confirmation and the two try-outs. It owns only the pending confirmations.
import QtQuick
import QtQuick.Controls
import Vorela.DesignKit
import Vorela.HomeFlow

Rectangle {
    id: root

    property QtObject viewModel
    property QtObject pageModel
    property QtObject historyModel

    property string pendingDictationDelete
    property string pendingTTSDelete
    // Which row the pending delete question is about, as the question names it.
    property string pendingDeleteNaming
    property bool isConfirmingBulkDelete: false
    // Bumped on every selection change: the derived selection reads are functions.
    property int selectionRevision: 0

    readonly property bool isSelectionMode: viewModel ? viewModel.isSelectionMode : false
    readonly property QtObject rowState: viewModel ? viewModel.sessionRowState : null
    readonly property QtObject tryOut: viewModel ? viewModel.tryOutViewModel : null
    readonly property QtObject tryOutListen: viewModel ? viewModel.tryOutListenViewModel : null

    function t(key, fallback) { return pageModel ? pageModel.text(key, fallback) : (fallback || key); }
    function toggle(itemId) { historyModel.toggleSelected(itemId); }
    // The row as a delete question names it: the beginning of its text, then where and when.
    function rowNaming(text, label, appName, time) {
        const flat = (text || "").replace(/\s+/g, " ").trim();
        const excerpt = flat.length > 60 ? flat.slice(0, 59).trim() + "\u2026" : flat;
        const place = [appName ? label + " " + appName : "", time || ""].filter(part => part.length > 0).join(", ");
        return [excerpt.length > 0 ? "\u201c" + excerpt + "\u201d" : "", place].filter(part => part.length > 0)
            .join(" \u00b7 ");
    }
    function extend(itemId) { historyModel.extendSelection(itemId); }
    function scrollToItem(itemId) {
        Qt.callLater(() => {
            const row = historyModel.rowOfItem(itemId);
            if (row >= 0)
                list.positionViewAtIndex(row, ListView.Contain);
        });
    }

    objectName: "homePage"
    color: VRLColor.surface_w_100

    Connections {
        target: root.viewModel
        function onSelectedItemIdsChanged() { root.selectionRevision++; }
        function onIsSelectionModeChanged() { root.selectionRevision++; }
        function onSelectingGroupKeysChanged() { root.selectionRevision++; }
        function onHasMoreChanged() { root.selectionRevision++; }
    }

    onVisibleChanged: visible ? pageModel.pageShown() : pageModel.pageHidden()
    Component.onCompleted: if (visible && pageModel) pageModel.pageShown()
    Component.onDestruction: if (pageModel) pageModel.pageHidden()

    ListView {
        id: list
        objectName: "historyList"
        anchors.fill: parent
        topMargin: 12
        bottomMargin: 12
        model: root.historyModel
        reuseItems: true
        cacheBuffer: 400
        boundsBehavior: Flickable.DragAndOvershootBounds
        ScrollBar.vertical: ScrollBar {}
        // A click anywhere on the page takes the keyboard focus out of the search field.
        TapHandler { onTapped: list.forceActiveFocus() }

        readonly property bool canLoadMore: root.viewModel && root.viewModel.hasMore && root.pageModel
                                            && !root.pageModel.isListEmpty && !root.viewModel.isInitialLoading
        onContentYChanged: if (canLoadMore && contentY + height > contentHeight - 200) root.pageModel.loadNextPage()
        onCountChanged: if (canLoadMore && contentHeight < height) root.pageModel.loadNextPage()

        header: Column {
            id: top
            x: 24
            width: list.width - 48
            topPadding: 24
            // What was set aside or reset of the user's data, and where the old files are.
            Repeater {
                model: root.pageModel ? root.pageModel.notices : []
                delegate: HomeText {
                    required property string modelData
                    objectName: "storedDataNotice"
                    width: top.width
                    bottomPadding: 16
                    text: modelData
                    wrapMode: Text.Wrap
                    color: VRLColor.textPrimary
                }
            }
            UpdateAvailabilityBannerView {
                width: parent.width
                pageModel: root.pageModel
            }
            Item { width: 1; height: root.pageModel && root.pageModel.bannerKind.length > 0 ? 24 : 0 }
            WebLibraryCardView {
                visible: root.viewModel ? root.viewModel.showLibraryCard : false
                width: parent.width
                pageModel: root.pageModel
                onOpen: root.viewModel.openWebLibrary()
                onDismiss: root.viewModel.dismissLibraryCard()
                onVisibleChanged: if (visible) root.viewModel.trackLibraryCardShown()
                Component.onCompleted: if (visible) root.viewModel.trackLibraryCardShown()
            }
            Item { width: 1; height: root.viewModel && root.viewModel.showLibraryCard ? 24 : 0 }
            HomeHeroView {
                width: parent.width
                pageModel: root.pageModel
            }
            Item { width: 1; height: 24 }
            FeatureCardsView {
                width: parent.width
                pageModel: root.pageModel
            }
            Item { width: 1; height: 24 }
            // The pinned header stands over this place until the list scrolls past it.
            Item {
                id: headerSlot
                width: parent.width
                height: pinned.implicitHeight
                Component.onCompleted: pinned.slot = headerSlot
            }
            PausedBanner {
                visible: root.pageModel ? root.pageModel.pausedScope.length > 0 : false
                width: parent.width
            }
            HistoryListStates {
                visible: root.pageModel ? root.pageModel.isListEmpty && !root.pageModel.hasActiveDictation : false
                width: parent.width
                viewModel: root.viewModel
                pageModel: root.pageModel
            }
            ActiveDictationCardView {
                visible: root.pageModel && root.pageModel.hasActiveDictation && !(root.tryOut && root.tryOut.isVisible)
                width: parent.width
                pageModel: root.pageModel
                phase: root.pageModel ? root.pageModel.activePhase : ""
                appName: root.pageModel ? root.pageModel.activeAppName : ""
                partialText: root.pageModel ? root.pageModel.activePartialText : ""
                transcription: root.pageModel ? root.pageModel.activeTranscription : ""
                formattedTime: root.pageModel ? root.pageModel.activeFormattedTime : ""
                audioLevel: root.pageModel ? root.pageModel.audioLevel : 0
                onUndo: root.pageModel.undoActiveDictation()
            }
            Item { width: 1; height: root.pageModel && root.pageModel.hasActiveDictation ? 2 : 0 }
        }

        footer: Column {
            x: 24
            width: list.width - 48
            BusyIndicator {
                objectName: "loadingMore"
                visible: root.viewModel ? root.viewModel.isLoadingMore : false
                running: visible
                anchors.horizontalCenter: parent.horizontalCenter
                height: visible ? implicitHeight + 32 : 0
            }
            Item { width: 1; height: 24 }
        }

        delegate: Loader {
            id: row
            required property int index
            required property string kind
            required property string itemId
            required property string dayKey
            required property string label
            required property bool isRelativeDay
            required property bool isLastInDay
            required property string formattedTime
            required property string sessionText
            required property bool hasText
            required property bool hasAudio
            required property bool canRetryTranscript
            required property string transcriptionState
            required property var appName
            required property var appBundleId
            required property bool isPlaying
            required property bool isRetrying
            required property bool showRetryFailedBadge
            required property bool showNoSpeechBadge
            required property bool isSelected
            required property string playbackState

            x: 24
            width: list.width - 48
            height: item ? item.implicitHeight + (kind === "header" ? 0 : isLastInDay ? 16 : 2) : 0
            // A pooled row is only culled and keeps its last texts: hidden, screen readers skip it.
            ListView.onPooled: visible = false
            ListView.onReused: visible = true
            sourceComponent: kind === "header" ? dayHeader : kind === "dictation" ? dictationRow : ttsRow

            Component {
                id: dayHeader
                HistoryDayHeader {
                    viewModel: root.viewModel
                    pageModel: root.pageModel
                    dayKey: row.dayKey
                    label: row.label
                    isRelativeDay: row.isRelativeDay
                    selectionRevision: root.selectionRevision
                }
            }
            Component {
                id: dictationRow
                DictationSessionRowView {
                    pageModel: root.pageModel
                    pageColor: root.color
                    sessionId: row.itemId
                    transcriptionText: row.sessionText
                    transcriptionState: row.transcriptionState
                    hasText: row.hasText
                    hasAudio: row.hasAudio
                    canRetryTranscript: row.canRetryTranscript
                    appName: row.appName
                    appBundleId: row.appBundleId
                    formattedTime: row.formattedTime
                    isPlaying: row.isPlaying
                    isRetrying: row.isRetrying
                    showRetryFailedBadge: row.showRetryFailedBadge
                    showNoSpeechBadge: row.showNoSpeechBadge
                    isSelectionMode: root.isSelectionMode
                    isSelected: row.isSelected
                    onAction: (name, fromMenu) => {
                        if (name === "deleteTranscript") {
                            if (fromMenu)
                                root.historyModel.dictationAction(row.itemId, name, true);
                            root.pendingDeleteNaming = root.rowNaming(
                                row.sessionText, root.t("main.home.live.dictatedIn", "Dictated in"), row.appName,
                                row.formattedTime);
                            root.pendingDictationDelete = row.itemId;
                        } else {
                            root.historyModel.dictationAction(row.itemId, name, fromMenu);
                        }
                    }
                    onToggleSelected: root.toggle(row.itemId)
                    onExtendSelection: root.extend(row.itemId)
                    onExpand: root.scrollToItem(row.itemId)
                }
            }
            Component {
                id: ttsRow
                TTSSessionRowView {
                    pageModel: root.pageModel
                    pageColor: root.color
                    sessionId: row.itemId
                    sessionText: row.sessionText
                    appName: row.appName
                    appBundleId: row.appBundleId
                    formattedTime: row.formattedTime
                    playbackState: row.playbackState
                    isSelectionMode: root.isSelectionMode
                    isSelected: row.isSelected
                    onPlay: root.historyModel.listeningPlay(row.itemId)
                    onCopyText: root.historyModel.listeningCopy(row.itemId)
                    onDeleteSession: {
                        root.pendingDeleteNaming = root.rowNaming(
                            row.sessionText, root.t("home.tts.listenedIn", "Listened in"), row.appName,
                            row.formattedTime);
                        root.pendingTTSDelete = row.itemId;
                    }
                    onOpenSettings: root.historyModel.openListeningSettings()
                    onToggleSelected: root.toggle(row.itemId)
                    onExtendSelection: root.extend(row.itemId)
                    onExpand: root.scrollToItem(row.itemId)
                }
            }
        }
    }

    HistoryHeader {
        id: pinned
        property Item slot
        // Read with the scroll position, so it follows every scroll.
        readonly property real slotY: slot ? slot.mapToItem(root, 0, list.contentY - list.contentY).y : 0
        width: root.width
        y: Math.max(0, slotY)
        viewModel: root.viewModel
        pageModel: root.pageModel
        selectionRevision: root.selectionRevision
        shortcutsBlocked: root.isConfirmingBulkDelete || root.pendingDictationDelete.length > 0
                          || root.pendingTTSDelete.length > 0 || (root.tryOut && root.tryOut.isVisible)
                          || (root.tryOutListen && root.tryOutListen.isVisible)
        onDeleteRequested: root.isConfirmingBulkDelete = true
    }

    // The questions and alerts are built when they are asked, not with the page: a shown Home
    // rarely needs one.
    Loader {
        anchors.fill: parent
        active: root.pendingDictationDelete.length > 0
        sourceComponent: Component {
            HomeConfirmDialog {
                objectName: "dictationDeleteAlert"
                destructive: true
                title: root.t("home.dictation.delete.confirm.title", "Delete this dictation?")
                message: root.pendingDeleteNaming + "\n"
                         + root.t("home.dictation.delete.confirm.message", "The transcript and its recording are removed.")
                confirmText: root.t("home.delete.confirm.button", "Delete")
                cancelText: root.t("home.delete.confirm.cancel", "Cancel")
                onConfirmed: {
                    root.historyModel.deleteItem(root.pendingDictationDelete);
                    root.pendingDictationDelete = "";
                }
                onCancelled: root.pendingDictationDelete = ""
            }
        }
    }
    Loader {
        anchors.fill: parent
        active: root.pendingTTSDelete.length > 0
        sourceComponent: Component {
            HomeConfirmDialog {
                objectName: "ttsDeleteAlert"
                destructive: true
                title: root.t("home.tts.delete.confirm.title", "Delete this listening session?")
                message: root.pendingDeleteNaming + "\n"
                         + root.t("home.tts.delete.confirm.message", "It is removed from your history.")
                confirmText: root.t("home.delete.confirm.button", "Delete")
                cancelText: root.t("home.delete.confirm.cancel", "Cancel")
                onConfirmed: {
                    root.historyModel.deleteItem(root.pendingTTSDelete);
                    root.pendingTTSDelete = "";
                }
                onCancelled: root.pendingTTSDelete = ""
            }
        }
    }
    FailureAlert {
        name: "exportFailedAlert"
        flag: "exportFailed"
        title: root.t("home.history.exportFailed.title", "Couldn't save")
        message: root.t("home.history.exportFailed.message", "The file couldn't be saved. Please try again.")
    }
    FailureAlert {
        name: "deleteFailedAlert"
        flag: "singleDeleteFailed"
        title: root.t("home.history.deleteFailed.title", "Couldn't delete")
        message: root.t("home.history.deleteFailed.message", "This item couldn't be deleted. Please try again.")
    }
    FailureAlert {
        name: "selectAllFailedAlert"
        flag: "selectAllFailed"
        title: root.t("home.history.selectAllFailed.title", "Couldn't select everything")
        message: root.t("home.history.selectAllFailed.message",
                        "Part of your history couldn't be loaded, so the selection was left as it was. Please try again.")
    }

    HistoryBulkDeleteConfirmation {
        anchors.fill: parent
        visible: opacity > 0
        opacity: root.isConfirmingBulkDelete ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.InOutQuad } }
        pageModel: root.pageModel
        count: root.pageModel ? root.pageModel.selectedCountInFilter : 0
        onCancel: root.isConfirmingBulkDelete = false
        onConfirm: {
            root.isConfirmingBulkDelete = false;
            root.viewModel.deleteSelectedItems();
        }
    }

    TryOutDictationPopover {
        anchors.fill: parent
        visible: root.tryOut ? root.tryOut.isVisible : false
        pageModel: root.pageModel
        model: root.tryOut
    }
    Loader {
        anchors.fill: parent
        active: root.tryOutListen ? root.tryOutListen.isVisible : false
        sourceComponent: Component {
            TryOutListenPopover {
                pageModel: root.pageModel
                model: root.tryOutListen
            }
        }
    }

    component FailureAlert: Loader {
        id: failure
        property string name
        property string flag
        property string title
        property string message
        anchors.fill: parent
        active: root.viewModel ? root.viewModel[flag] : false
        sourceComponent: Component {
            HomeConfirmDialog {
                objectName: failure.name
                title: failure.title
                message: failure.message
                cancelText: root.t("home.history.alert.ok", "OK")
                onCancelled: if (root.viewModel[failure.flag]) root.viewModel[failure.flag] = false
            }
        }
    }

    component PausedBanner: Rectangle {
        id: banner
        readonly property string scope: root.pageModel ? root.pageModel.pausedScope : ""
        objectName: "home.history.paused.banner"
        Accessible.ignored: !visible
        height: visible ? 52 + 16 : 0
        color: "transparent"
        Accessible.role: Accessible.Button
        Accessible.name: message.text
        Accessible.onPressAction: root.viewModel.historyPausedBannerClicked()
        onVisibleChanged: if (visible) root.viewModel.trackHistoryPausedBannerShown()
        Component.onCompleted: if (visible) root.viewModel.trackHistoryPausedBannerShown()
        Rectangle {
            width: parent.width
            height: 52
            radius: 16
            color: Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, 0.03)
            Row {
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: VRLSymbols.glyph("checkmark.shield.fill")
                    font.pixelSize: 14
                    color: VRLColor.textSecondary
                }
                HomeText {
                    id: message
                    objectName: "pausedMessage"
                    anchors.verticalCenter: parent.verticalCenter
                    text: banner.scope === "listening" ? root.t("home.history.paused.listening", "New listening sessions aren't being saved")
                        : banner.scope === "dictation" ? root.t("home.history.paused.dictation", "New dictations aren't being saved")
                        : root.t("home.history.paused.both", "New dictation & listening history isn't being saved")
                }
            }
            Text {
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                text: VRLSymbols.glyph("chevron.right")
                font.pixelSize: 12
                font.weight: Font.Medium
                color: pausedHover.hovered ? VRLColor.textPrimary : VRLColor.textTertiary
            }
            HoverHandler { id: pausedHover }
            TapHandler { onTapped: root.viewModel.historyPausedBannerClicked() }
        }
    }
}
