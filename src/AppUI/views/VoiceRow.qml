// One voice in the picker's list: avatar, name with the verified and premium marks, subtitle, an
// optional preview button and the selection check. A click anywhere but the preview selects.
import QtQuick
import Vorela.AppUI
import Vorela.DesignKit

Item {
    id: root

    property var voice: ({})
    property bool isSelected: false
    property bool offersPreview: false
    signal selectRequested()
    signal previewRequested()

    readonly property bool isHovering: hover.hovered

    implicitWidth: 304
    implicitHeight: Math.max(32, texts.implicitHeight) + 12
    Accessible.role: Accessible.ListItem
    Accessible.name: voice.name + ", " + voice.subtitle
    Accessible.description: isSelected ? AppUIViews.text("common.selected") : ""
    Accessible.selectable: true
    Accessible.selected: isSelected
    Accessible.onPressAction: selectRequested()

    HoverHandler { id: hover }
    TapHandler { onTapped: root.selectRequested() }

    Rectangle {
        objectName: "rowFill"
        anchors.fill: parent
        radius: 6
        color: root.isHovering ? Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, 0.06) : "transparent"
    }

    VoiceAvatarView {
        id: avatar
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        voice: root.voice
        size: 32
        fontSize: 14
    }

    Column {
        id: texts
        anchors.left: avatar.right
        anchors.leftMargin: 10
        anchors.right: trailing.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 1
        Row {
            spacing: 4
            width: parent.width
            Text {
                objectName: "name"
                width: Math.min(implicitWidth, texts.width - (marks.width + 4))
                text: root.voice.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: VRLColor.textPrimary
            }
            Row {
                id: marks
                spacing: 4
                anchors.verticalCenter: parent.verticalCenter
                VRLSymbol { objectName: "verified"; visible: root.voice.isVerified === true; name: "checkmark.seal.fill"; font.pixelSize: 11; color: AppUIViews.brandBlue }
                VRLSymbol { objectName: "premiumLock"; visible: root.voice.isPremium === true; name: "lock.fill"; font.pixelSize: 9; color: VRLColor.commonOrange; anchors.verticalCenter: parent.verticalCenter }
            }
        }
        Text {
            objectName: "subtitle"
            visible: (root.voice.subtitle || "") !== ""
            width: Math.min(implicitWidth, texts.width)
            text: root.voice.subtitle || ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 11
            color: VRLColor.textSecondary
        }
    }

    Row {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        PointerPlainButton {
            objectName: "previewButton"
            visible: root.offersPreview
            Accessible.name: AppUIViews.text("voicePicker.preview")
            onClicked: root.previewRequested()
            contentItem: Item {
                implicitWidth: 24
                implicitHeight: 24
                Rectangle { anchors.fill: parent; radius: 12; color: Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, 0.06) }
                VRLSymbol { anchors.centerIn: parent; name: "play.fill"; font.pixelSize: 10; color: VRLColor.textSecondary }
            }
        }
        VRLSymbol {
            objectName: "checkmark"
            visible: root.isSelected
            anchors.verticalCenter: parent.verticalCenter
            name: "checkmark"
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: AppUIViews.brandBlue
        }
    }
}
