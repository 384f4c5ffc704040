// One feature announcement's card: badge and close icon, title and body, the demonstration, and
// the two buttons. The hover states own the pointing-hand cursor, given back when the card goes.
import QtQuick
import QtQuick.Templates as T
import Vorela.DesignKit
import Vorela.MainShellPages

Item {
    id: root
    objectName: "announcementCard"

    // { badgeText, title, body, primaryButtonTitle, secondaryButtonTitle }
    property var announcement: ({})
    property real cardWidth: 600
    property real cardHeight: 582
    property real contentPadding: 16
    property real videoHeight: 372
    property real videoCornerRadius: 16

    signal primary()
    signal secondary()
    signal closeClicked()

    width: cardWidth
    height: cardHeight

    Loader {
        anchors.fill: plate
        active: VRLGraphics.shaderEffects
        // Blurred once, kept: the demonstration's frames would run the 49 samples over the whole
        // card each time (20 ms a frame on llvmpipe).
        sourceComponent: VRLDropShadow {
            source: plate
            color: Qt.rgba(0, 0, 0, 0.16)
            radius: 24
            samples: 49
            verticalOffset: 12
            cached: true
        }
    }
    // Drawn inside its own bounds only: room for the blur and the offset around the plate.
    VRLPaintedShadow {
        readonly property real reach: Math.ceil(blur + Math.abs(offsetY))
        visible: !VRLGraphics.shaderEffects
        x: plate.x - reach
        y: plate.y - reach
        width: plate.width + 2 * reach
        height: plate.height + 2 * reach
        shapeMargin: reach
        cornerRadius: plate.radius
        blur: 24
        offsetY: 12
        color: Qt.rgba(0, 0, 0, 0.16)
    }
    VRLSolidRoundedRectangle {
        id: plate
        anchors.fill: parent
        radius: 24
        color: VRLColor.surface_w_100
    }
    // Clicks on the card stay on the card.
    MouseArea { anchors.fill: parent }

    Column {
        x: root.contentPadding
        y: root.contentPadding
        width: root.width - 2 * root.contentPadding
        spacing: 0

        Item {
            width: parent.width
            height: 28
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: badge.implicitWidth + 24
                height: badge.implicitHeight + 8
                radius: height / 2
                color: VRLColor.textPrimary
                Text {
                    id: badge
                    anchors.centerIn: parent
                    textFormat: Text.PlainText
                    text: root.announcement.badgeText ?? ""
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: VRLColor.textInverted
                }
            }
            T.AbstractButton {
                id: closeIcon
                objectName: "announcement.close.btn"
                anchors.right: parent.right
                width: 28
                height: 28
                hoverEnabled: true
                Accessible.role: Accessible.Button
                Accessible.name: MainShellPagesViews.text("common.dismiss")
                onClicked: root.closeClicked()
                background: Rectangle {
                    radius: 14
                    color: VRLColor.textPrimary
                    opacity: closeIcon.hovered ? 0.12 : 0.06
                }
                contentItem: Text {
                    text: "\u2715"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: 14
                    color: VRLColor.textSecondary
                }
                HoverHandler { cursorShape: Qt.PointingHandCursor }
            }
        }
        Item { width: 1; height: 24 }
        Column {
            width: parent.width
            spacing: 6
            Text {
                width: parent.width
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
                text: root.announcement.title ?? ""
                font.pixelSize: 20
                font.weight: Font.DemiBold
                color: VRLColor.textPrimary
            }
            Text {
                width: parent.width
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
                text: root.announcement.body ?? ""
                font.pixelSize: 14
                font.weight: Font.Medium
                color: VRLColor.textSecondary
            }
        }
        Item { width: 1; height: 12 }
        GrammarPolishDemoScene {
            width: parent.width
            height: root.videoHeight
            cornerRadius: root.videoCornerRadius
        }
        Item { width: 1; height: 24 }
        Row {
            anchors.right: parent.right
            spacing: 8
            T.AbstractButton {
                id: secondaryButton
                objectName: "announcement.secondary.btn"
                width: 120
                height: 36
                hoverEnabled: true
                Accessible.role: Accessible.Button
                Accessible.name: root.announcement.secondaryButtonTitle ?? ""
                onClicked: root.secondary()
                background: Rectangle {
                    radius: 18
                    color: VRLColor.textPrimary
                    opacity: secondaryButton.hovered ? 0.12 : 0.06
                }
                contentItem: Text {
                    text: root.announcement.secondaryButtonTitle ?? ""
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: VRLColor.textPrimary
                }
                HoverHandler { cursorShape: Qt.PointingHandCursor }
            }
            T.AbstractButton {
                id: primaryButton
                objectName: "announcement.primary.btn"
                width: 120
                height: 36
                hoverEnabled: true
                Accessible.role: Accessible.Button
                Accessible.name: root.announcement.primaryButtonTitle ?? ""
                onClicked: root.primary()
                background: Rectangle {
                    radius: 18
                    color: VRLColor.commonElectricPrimary
                    Rectangle {
                        anchors.fill: parent
                        radius: parent.radius
                        color: "black"
                        opacity: primaryButton.hovered ? 0.12 : 0
                    }
                }
                contentItem: Text {
                    text: root.announcement.primaryButtonTitle ?? ""
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: "white"
                }
                HoverHandler { cursorShape: Qt.PointingHandCursor }
            }
        }
    }
}
