// A featured voice's tile: avatar (ringed while selected), name with the verified mark, subtitle.
import QtQuick
import Vorela.AppUI
import Vorela.DesignKit

PointerPlainButton {
    id: root

    property var voice: ({})
    property bool isSelected: false
    signal selectRequested()

    readonly property bool isHovering: hovered

    Accessible.role: Accessible.Button
    Accessible.name: voice.name + ", " + voice.subtitle
    Accessible.description: isSelected ? AppUIViews.text("common.selected") : ""
    Accessible.selectable: true
    Accessible.selected: isSelected
    onClicked: selectRequested()

    contentItem: Item {
        objectName: "cellLabel"
        implicitWidth: column.implicitWidth
        implicitHeight: column.implicitHeight + 16

        Rectangle {
            objectName: "cellFill"
            anchors.fill: parent
            radius: 8
            color: root.isSelected ? Qt.rgba(AppUIViews.brandBlue.r, AppUIViews.brandBlue.g, AppUIViews.brandBlue.b, 0.08)
                 : root.isHovering ? Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, 0.04)
                 : "transparent"
        }

        Column {
            id: column
            y: 8
            width: parent.width
            spacing: 6

            Item {
                objectName: "avatarStack"
                anchors.horizontalCenter: parent.horizontalCenter
                width: root.isSelected ? 44 : 40
                height: width
                VoiceAvatarView { anchors.centerIn: parent; voice: root.voice; size: 40; fontSize: 17 }
                Rectangle {
                    objectName: "ring"
                    visible: root.isSelected
                    anchors.fill: parent
                    radius: width / 2
                    color: "transparent"
                    border.color: AppUIViews.brandBlue
                    border.width: 2
                }
            }
            Column {
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, parent.width)
                spacing: 1
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 2
                    Text {
                        objectName: "name"
                        // Never zero wide: an empty name keeps its line.
                        width: Math.max(1, Math.min(implicitWidth, column.width - (verified.visible ? verified.width + 2 : 0)))
                        text: root.voice.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        color: VRLColor.textPrimary
                    }
                    VRLSymbol { id: verified; visible: root.voice.isVerified === true; name: "checkmark.seal.fill"; font.pixelSize: 8; color: AppUIViews.brandBlue; anchors.verticalCenter: parent.verticalCenter }
                }
                Text {
                    objectName: "subtitle"
                    visible: (root.voice.subtitle || "") !== ""
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(implicitWidth, column.width)
                    text: root.voice.subtitle || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    horizontalAlignment: Text.AlignHCenter
                    font.pixelSize: 9
                    color: VRLColor.textSecondary
                }
            }
        }
    }
}
