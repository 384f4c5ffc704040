// One voice in the picker: picture, name with its badge, locale line with the cloud-only marker,
// preview button and selection mark. A cloud-only row is dimmed, takes no hover fill and offers
// no preview; clicking it is the model's business. Announced as one element.
import QtQuick
import QtQuick.Controls
import Vorela.AppUI
import Vorela.DesignKit

Rectangle {
    id: root

    property QtObject viewModel
    property QtObject pickerModel
    property string voiceId
    property var voice
    property string name
    property string detailText
    property bool isSelected
    property bool isCloudOnly
    property bool hasPreview
    property bool hasVerifiedBadge
    property string accessibleText

    readonly property QtObject settingsState: viewModel ? viewModel.settingsState : null
    readonly property QtObject player: viewModel ? viewModel.voicePreviewPlayer : null
    readonly property bool buffering: player ? player.stateName === "buffering" && player.stateVoiceId === voiceId : false
    readonly property bool playing: player ? player.stateName === "playing" && player.stateVoiceId === voiceId : false

    objectName: "tts.settings.voicePicker.row." + voiceId
    implicitHeight: content.implicitHeight + 12
    radius: 6
    color: isSelected ? Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, 0.08)
         : isCloudOnly ? "transparent"
         : hover.hovered ? Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, 0.05)
         : "transparent"

    Accessible.role: Accessible.ListItem
    Accessible.name: accessibleText
    Accessible.description: isCloudOnly && viewModel ? viewModel.text("tts.settings.voicePicker.cloudOnlyHelp") : ""
    Accessible.selected: isSelected
    Accessible.onPressAction: pickerModel.selectVoice(voiceId)

    ToolTip.visible: isCloudOnly && hover.hovered
    ToolTip.delay: 600
    ToolTip.text: viewModel ? viewModel.text("tts.settings.voicePicker.cloudOnlyHelp") : ""

    HoverHandler { id: hover }
    TapHandler { onTapped: root.pickerModel.selectVoice(root.voiceId) }

    Row {
        id: content
        x: 8
        y: 6
        width: root.width - 16
        spacing: 10

        VoiceAvatar {
            anchors.verticalCenter: parent.verticalCenter
            voice: root.voice
            avatarProvider: root.settingsState
            avatarRevision: root.settingsState ? root.settingsState.voiceAvatarRevision : 0
            size: 30
            opacity: root.isCloudOnly ? 0.55 : 1.0
            onAvatarVisible: (voice) => { if (root.pickerModel) root.pickerModel.avatarVisible(voice.id) }
        }
        Column {
            id: texts
            anchors.verticalCenter: parent.verticalCenter
            width: content.width - 30 - 3 * content.spacing - (preview.visible ? 22 + content.spacing : 0)
                   - (check.visible ? check.width + content.spacing : 0)
            spacing: 2
            Row {
                spacing: 4
                width: parent.width
                Text {
                    width: Math.min(implicitWidth, parent.width - (badge.visible ? badge.width + 4 : 0))
                    text: root.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: root.isCloudOnly ? VRLColor.textSecondary : VRLColor.textPrimary
                }
                VRLSymbol {
                    id: badge
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.hasVerifiedBadge
                    name: "checkmark.seal.fill"
                    font.pixelSize: 10
                    color: "#0A84FF"
                }
            }
            Row {
                visible: root.detailText !== "" || root.isCloudOnly
                spacing: 6
                width: parent.width
                Text {
                    visible: root.detailText !== ""
                    width: Math.min(implicitWidth, parent.width - (marker.visible ? marker.width + 6 : 0))
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.detailText
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 11
                    color: VRLColor.textSecondary
                }
                Rectangle {
                    id: marker
                    objectName: "tts.settings.voicePicker.cloudOnly"
                    visible: root.isCloudOnly
                    width: markerRow.implicitWidth + 10
                    height: markerRow.implicitHeight + 4
                    radius: height / 2
                    color: Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, 0.06)
                    Row {
                        id: markerRow
                        anchors.centerIn: parent
                        spacing: 4
                        VRLSymbol { name: "cloud.fill"; font.pixelSize: 9; font.weight: Font.DemiBold; color: VRLColor.textSecondary }
                        Text {
                            text: root.viewModel ? root.viewModel.text("tts.settings.voicePicker.cloudOnly") : ""
                            textFormat: Text.PlainText
                            font.pixelSize: 10
                            font.weight: Font.Medium
                            color: VRLColor.textSecondary
                        }
                    }
                }
            }
        }
        PointerPlainButton {
            id: preview
            objectName: "tts.settings.voicePicker.preview"
            anchors.verticalCenter: parent.verticalCenter
            visible: root.hasPreview
            width: 22
            height: 22
            Accessible.name: root.viewModel ? root.viewModel.text("tts.settings.voicePicker.preview") : ""
            ToolTip.visible: hovered
            ToolTip.delay: 600
            ToolTip.text: Accessible.name
            onClicked: root.pickerModel.preview(root.voiceId)
            background: Rectangle {
                radius: 11
                color: Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, 0.06)
            }
            contentItem: Item {
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 22
                    height: 22
                    scale: 0.65
                    visible: root.buffering
                    running: visible
                }
                VRLSymbol {
                    anchors.centerIn: parent
                    visible: !root.buffering
                    name: root.playing ? "pause.fill" : "play.fill"
                    font.pixelSize: 10
                    font.weight: Font.DemiBold
                    color: VRLColor.textSecondary
                }
            }
        }
        VRLSymbol {
            id: check
            anchors.verticalCenter: parent.verticalCenter
            visible: root.isSelected
            name: "checkmark"
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: "#0A84FF"
        }
    }
}
