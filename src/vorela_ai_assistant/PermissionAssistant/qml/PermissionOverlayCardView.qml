// The guide's card: a pulsing dot with the permission's name, a close control, and a row with
// the application's icon, what the switch does and the "Turn On" button. Every click goes to
// `card`; its texts are plain text.
import QtQuick
import Vorela.AppUI

Rectangle {
    id: root

    property QtObject card

    width: 530
    height: 109
    radius: 14
    color: Qt.rgba(0.13, 0.13, 0.15, 0.96)
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.16)
    objectName: "permissionOverlayCard"
    Accessible.role: Accessible.Grouping
    Accessible.name: root.card ? root.card.title : ""

    Rectangle {
        id: dot
        x: 16
        y: 16
        width: 8
        height: 8
        radius: 4
        color: "#34c759"
        SequentialAnimation on opacity {
            loops: Animation.Infinite
            NumberAnimation { from: 1; to: 0.35; duration: 1000; easing.type: Easing.InOutQuad }
            NumberAnimation { from: 0.35; to: 1; duration: 1000; easing.type: Easing.InOutQuad }
        }
    }

    Text {
        anchors.left: dot.right
        anchors.leftMargin: 8
        anchors.verticalCenter: dot.verticalCenter
        text: root.card ? root.card.header : ""
        textFormat: Text.PlainText
        color: Qt.rgba(1, 1, 1, 0.6)
        font.pixelSize: 11
        font.weight: Font.DemiBold
        font.letterSpacing: 0.5
    }

    MouseArea {
        id: closeButton
        objectName: "permissionOverlayClose"
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: dot.verticalCenter
        width: 20
        height: 20
        Accessible.role: Accessible.Button
        Accessible.name: qsTr("Dismiss permission helper")
        Accessible.onPressAction: root.card.dismiss()
        onClicked: root.card.dismiss()
        Rectangle {
            anchors.centerIn: parent
            width: 16
            height: 16
            radius: 8
            color: Qt.rgba(1, 1, 1, closeButton.containsMouse ? 0.55 : 0.4)
            Text {
                anchors.centerIn: parent
                text: "\u2715"
                textFormat: Text.PlainText
                color: Qt.rgba(0.13, 0.13, 0.15, 1)
                font.pixelSize: 9
                font.weight: Font.Bold
            }
        }
        hoverEnabled: true
    }

    Rectangle {
        id: row
        x: 16
        y: dot.y + dot.height + 12
        width: parent.width - 32
        height: 49
        radius: 8
        clip: true
        color: Qt.rgba(1, 1, 1, 0.06)

        Rectangle {
            id: iconChrome
            x: 11
            anchors.verticalCenter: parent.verticalCenter
            width: 26
            height: 26
            radius: 5
            color: Qt.rgba(1, 1, 1, 0.9)
            AppIconImage {
                anchors.centerIn: parent
                width: 22
                height: 22
                desktopID: root.card ? root.card.iconDesktopId : ""
            }
        }

        Text {
            id: titleLabel
            anchors.left: iconChrome.right
            anchors.leftMargin: 11
            anchors.right: turnOn.left
            anchors.rightMargin: 8
            y: 6
            text: root.card ? root.card.title : ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: "white"
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }

        Text {
            anchors.left: titleLabel.left
            anchors.right: titleLabel.right
            anchors.top: titleLabel.bottom
            anchors.topMargin: 2
            text: root.card ? root.card.subtitle : ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Qt.rgba(1, 1, 1, 0.5)
            font.pixelSize: 11
        }

        MouseArea {
            id: turnOn
            objectName: "permissionOverlayTurnOn"
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            width: turnOnLabel.implicitWidth + 24
            height: 28
            hoverEnabled: true
            Accessible.role: Accessible.Button
            Accessible.name: turnOnLabel.text
            Accessible.onPressAction: root.card.turnOn()
            onClicked: root.card.turnOn()
            Rectangle {
                anchors.fill: parent
                radius: 6
                color: turnOn.pressed ? "#2f43fa" : (turnOn.containsMouse ? "#5a6cfa" : "#4759f7")
            }
            Text {
                id: turnOnLabel
                anchors.centerIn: parent
                text: qsTr("Turn On")
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
        }
    }
}
