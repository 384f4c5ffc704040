// One downloadable model: logo, name (with the update badge), description, release notes,
// status text and the control its status calls for; a failed model adds an error line.
// `entry` is described in model_rows.h. Callers' texts are plain text.
import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import Vorela.DesignKit
import Vorela.AppUI.Controls

Column {
    id: root

    property var entry: ({})
    property bool isDeleteDisabled: false
    property var deleteDisabledHelp
    signal download()
    signal cancelDownload()
    signal deleteModel()

    readonly property string kind: entry.status?.kind ?? ""
    readonly property string control: ModelRows.actionControl(entry)
    readonly property string statusText: ModelRows.statusText(entry)

    Accessible.role: Accessible.ListItem
    Accessible.name: ModelRows.nameText(entry)

    Item {
        id: mainLine
        objectName: "mainLine"
        width: root.width
        height: Math.max(42, Math.max(icon.height, textColumn.height, controlSlot.height) + 24)

        ModelIconView {
            id: icon
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            provider: root.entry.provider ?? "unknown"
        }
        Column {
            id: textColumn
            objectName: "textColumn"
            x: icon.x + icon.width + 16
            anchors.verticalCenter: parent.verticalCenter
            readonly property real available: Math.max(0, controlSlot.x - 16 - (status.visible ? status.width + 16 : 0) - 8 - 16 - x)
            width: Math.min(naturalWidth, available)
            readonly property real naturalWidth: Math.max(nameLine.naturalWidth, description.implicitWidth, notes.visible ? notes.implicitWidth : 0)
            spacing: 2

            Item {
                id: nameLine
                readonly property real naturalWidth: name.implicitWidth + (badge.visible ? 6 + badge.width : 0)
                width: parent.width
                height: Math.max(name.height, badge.visible ? badge.height : 0)
                VRLText {
                    id: name
                    objectName: "name"
                    width: Math.min(implicitWidth, nameLine.width - (badge.visible ? 6 + badge.width : 0))
                    anchors.verticalCenter: parent.verticalCenter
                    text: ModelRows.nameText(root.entry)
                    textStyle: VRLTextStyle.size2Medium
                    color: VRLColor.textPrimary
                    maximumLineCount: 1
                    elide: Text.ElideRight
                }
                Rectangle {
                    id: badge
                    objectName: "updateBadge"
                    visible: root.kind === "updateAvailable"
                    x: name.width + 6
                    anchors.verticalCenter: parent.verticalCenter
                    width: badgeText.implicitWidth + 10
                    height: badgeText.implicitHeight + 4
                    radius: height / 2
                    color: VRLColor.commonElectricTiny
                    Text {
                        id: badgeText
                        x: 5
                        y: 2
                        text: ModelRows.updateBadge()
                        textFormat: Text.PlainText
                        font.pixelSize: 9
                        font.weight: Font.DemiBold
                        color: VRLColor.commonAlwaysWhite
                    }
                }
            }
            VRLText {
                id: description
                objectName: "description"
                width: parent.width
                text: root.entry.description ?? ""
                textStyle: VRLTextStyle.size1Regular
                color: VRLColor.textSecondary
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            VRLText {
                id: notes
                objectName: "releaseNotes"
                visible: root.kind === "updateAvailable" && root.entry.releaseNotes !== undefined && root.entry.releaseNotes !== null
                width: parent.width
                text: visible ? root.entry.releaseNotes : ""
                textStyle: VRLTextStyle.size1Regular
                color: VRLColor.vorelaBlue
                wrapMode: Text.Wrap
            }
        }
        VRLText {
            id: status
            objectName: "statusText"
            visible: text.length > 0
            anchors.right: controlSlot.left
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: root.statusText
            textStyle: VRLTextStyle.size1Regular
            color: VRLColor.textSecondary
        }
        Item {
            id: controlSlot
            objectName: "control"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: root.control === "spinner" ? 28 : 27.6
            height: width

            DownloadButtonView {
                objectName: "model.action.download"
                visible: root.control === "download"
                onAction: root.download()
            }
            DownloadingButtonView {
                visible: root.control === "downloading"
                progress: visible ? root.entry.status.progress : 0
                onAction: root.cancelDownload()
            }
            UpdateButtonView {
                visible: root.control === "update"
                onAction: root.download()
            }
            UpdatingButtonView {
                visible: root.control === "updating"
                progress: visible ? root.entry.status.progress : 0
                onAction: root.cancelDownload()
            }
            ErrorButtonView {
                visible: root.control === "retry"
                onAction: root.download()
            }
            Item {
                id: deleteHolder
                visible: root.control === "delete"
                width: 27.6
                height: 27.6
                readonly property string help: root.isDeleteDisabled ? (root.deleteDisabledHelp ?? "") : ""
                DeleteButtonView {
                    objectName: "model.action.delete"
                    enabled: !root.isDeleteDisabled
                    opacity: enabled ? 1 : 0.4
                    onAction: root.deleteModel()
                }
                HoverHandler { id: deleteHover }
                ToolTip {
                    objectName: "deleteHelp"
                    visible: deleteHover.hovered && deleteHolder.help.length > 0
                    // The caller's text stays plain text.
                    contentItem: Text {
                        text: deleteHolder.help
                        textFormat: Text.PlainText
                        font: VRLTextStyle.size1Regular.font
                        color: VRLColor.textPrimary
                    }
                }
            }
            Shape {
                objectName: "spinner"
                visible: root.control === "spinner"
                anchors.centerIn: parent
                width: 16
                height: 16
                ShapePath {
                    strokeColor: VRLColor.textSecondary
                    strokeWidth: 2
                    fillColor: "transparent"
                    capStyle: ShapePath.RoundCap
                    PathAngleArc { centerX: 8; centerY: 8; radiusX: 7; radiusY: 7; startAngle: 0; sweepAngle: 270 }
                }
                RotationAnimator on rotation {
                    running: parent.visible && !VRLAppearance.reduceMotion
                    from: 0; to: 360; duration: 1000; loops: Animation.Infinite
                }
            }
        }
    }
    Item {
        objectName: "errorLine"
        visible: root.kind === "error"
        width: root.width
        height: visible ? errorRow.height + 8 : 0
        Row {
            id: errorRow
            x: 12
            width: parent.width - 24
            spacing: 4
            VRLSymbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "exclamationmark.triangle.fill"
                font.pixelSize: 10
                font.weight: Font.Medium
                color: VRLColor.commonRed
            }
            VRLText {
                objectName: "errorMessage"
                width: parent.width - 14
                anchors.verticalCenter: parent.verticalCenter
                text: root.entry.status?.message ?? ""
                textStyle: VRLTextStyle.size1Regular
                color: VRLColor.commonRed
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
}
