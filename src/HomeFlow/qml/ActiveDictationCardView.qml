// The live dictation above the history: time, waveform or phase symbol, the phase's label and
// the application, a hint, undo or result symbol at the right, and the text so far below.
import QtQuick
import QtQuick.Controls
import Vorela.AppUI
import Vorela.DesignKit

Rectangle {
    id: root

    property QtObject pageModel
    // "dictating", "processing", "cancelled", "failed" or "succeeded".
    property string phase
    property string appName
    property var bundleId
    property string partialText
    property string transcription
    property string formattedTime
    property real audioLevel: 0
    signal undo()

    readonly property string detailText: phase === "succeeded" ? transcription
        : phase === "failed" ? t("home.activeDictation.dictationFailed") : partialText
    readonly property bool showsDetail: detailText.length > 0
    readonly property color red: VRLColor.commonRed

    function t(key, fallback) { return pageModel ? pageModel.text(key, fallback || key) : key; }

    objectName: "activeDictationCard"
    Accessible.ignored: !visible
    implicitHeight: column.implicitHeight + 24
    radius: 16
    color: phase === "dictating" || phase === "processing" ? VRLColor.surface_w_80
         : phase === "cancelled" ? Qt.rgba(VRLColor.surface_w_80.r, VRLColor.surface_w_80.g, VRLColor.surface_w_80.b, 0.6)
         : phase === "failed" ? Qt.rgba(red.r, red.g, red.b, 0.04) : "transparent"
    border.width: phase === "failed" || phase === "succeeded" ? 0 : 0.5
    border.color: Qt.rgba(VRLColor.borderPrimary.r, VRLColor.borderPrimary.g, VRLColor.borderPrimary.b,
                          phase === "cancelled" ? 0.3 : 0.5)
    Behavior on color { ColorAnimation { duration: 250; easing.type: Easing.InOutQuad } }
    Accessible.role: Accessible.Grouping
    Accessible.name: label.text + (appName ? " " + appName : "") + (showsDetail ? ". " + detailText : "")

    Column {
        id: column
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 6
        Item {
            width: parent.width
            height: Math.max(lead.implicitHeight, trailing.implicitHeight)
            Row {
                id: lead
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12
                HomeText {
                    width: 60
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.formattedTime
                    size: 12
                    weight: Font.DemiBold
                    color: VRLColor.textTertiary
                }
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    DictationWaveformView {
                        visible: root.phase === "dictating" || root.phase === "processing"
                        anchors.verticalCenter: parent.verticalCenter
                        phase: root.phase
                        audioLevel: root.audioLevel
                    }
                    Text {
                        visible: !(root.phase === "dictating" || root.phase === "processing")
                        anchors.verticalCenter: parent.verticalCenter
                        width: 12
                        horizontalAlignment: Text.AlignHCenter
                        font.pixelSize: 10
                        text: VRLSymbols.glyph(root.phase === "cancelled" ? "xmark" : "mic.fill")
                        color: root.phase === "failed" ? root.red
                             : root.phase === "cancelled" ? VRLColor.textSecondary : VRLColor.textPrimary
                    }
                    HomeText {
                        id: label
                        objectName: "phaseLabel"
                        anchors.verticalCenter: parent.verticalCenter
                        size: 12
                        weight: Font.DemiBold
                        text: ({ dictating: root.t("main.home.live.dictatingIn"),
                                 processing: root.t("home.activeDictation.processing"),
                                 cancelled: root.t("home.activeDictation.cancelled"),
                                 failed: root.t("home.activeDictation.failedIn"),
                                 succeeded: root.t("main.home.live.dictatedIn") })[root.phase] || ""
                        color: root.phase === "failed" ? root.red
                             : root.phase === "processing" || root.phase === "cancelled" ? VRLColor.textSecondary
                             : VRLColor.textPrimary
                    }
                    AppChipView {
                        visible: root.appName.length > 0
                        anchors.verticalCenter: parent.verticalCenter
                        name: root.appName
                        bundleId: root.bundleId
                    }
                }
            }
            Item {
                id: trailing
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: childrenRect.width
                implicitHeight: childrenRect.height
                width: implicitWidth
                height: implicitHeight
                Row {
                    objectName: "cancelHint"
                    Accessible.ignored: !visible
                    visible: root.phase === "dictating"
                    spacing: 4
                    HomeText { anchors.verticalCenter: parent.verticalCenter; text: root.t("main.home.live.toCancel"); size: 12; weight: Font.Normal; color: VRLColor.textSecondary }
                    Rectangle {
                        width: 28
                        height: 20
                        radius: 5
                        color: Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, 0.06)
                        HomeText { anchors.centerIn: parent; text: root.t("home.activeDictation.escKey"); size: 12; color: VRLColor.textSecondary }
                    }
                }
                Row {
                    objectName: "processingHint"
                    Accessible.ignored: !visible
                    visible: root.phase === "processing"
                    spacing: 6
                    BusyIndicator { width: 16; height: 16; running: visible }
                    HomeText { anchors.verticalCenter: parent.verticalCenter; text: root.t("home.activeDictation.processingEllipsis"); size: 12; weight: Font.Normal; color: VRLColor.textSecondary }
                }
                Rectangle {
                    objectName: "undoButton"
                    Accessible.ignored: !visible
                    visible: root.phase === "cancelled"
                    width: undoText.implicitWidth + 20
                    height: undoText.implicitHeight + 8
                    radius: height / 2
                    color: Qt.rgba(AppUIViews.brandBlue.r, AppUIViews.brandBlue.g, AppUIViews.brandBlue.b, 0.1)
                    Accessible.role: Accessible.Button
                    Accessible.name: undoText.text
                    Accessible.onPressAction: root.undo()
                    HomeText { id: undoText; anchors.centerIn: parent; text: root.t("home.activeDictation.undo"); size: 12; weight: Font.DemiBold; color: AppUIViews.brandBlue }
                    TapHandler { onTapped: root.undo() }
                }
                Text {
                    visible: root.phase === "failed" || root.phase === "succeeded"
                    font.pixelSize: 14
                    text: VRLSymbols.glyph(root.phase === "failed" ? "exclamationmark.circle.fill" : "checkmark.circle.fill")
                    color: root.phase === "failed" ? root.red : AppUIViews.brandBlue
                }
            }
        }
        HomeText {
            objectName: "detailLine"
            Accessible.ignored: !visible
            visible: root.showsDetail
            x: 72
            width: parent.width - 72 - 22
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            maximumLineCount: root.phase === "succeeded" ? 3 : 1000
            elide: root.phase === "succeeded" ? Text.ElideRight : Text.ElideNone
            text: root.detailText
            weight: Font.Normal
            font.strikeout: root.phase === "cancelled"
            color: root.phase === "cancelled" ? VRLColor.textTertiary
                 : root.phase === "failed" ? Qt.rgba(root.red.r, root.red.g, root.red.b, 0.8) : VRLColor.textPrimary
        }
    }
}
