// A feature announcement over the main window: a dimmed backdrop and the card in its centre,
// fading and scaling in together. The backdrop, Escape and the close icon close it.
import QtQuick
import Vorela.MainShellPages

Item {
    id: root
    objectName: "featureAnnouncementView"

    property var announcement: ({})
    property bool appeared: false

    signal primary()
    signal secondary()
    signal closeRequested()

    focus: true
    Keys.onEscapePressed: root.closeRequested()
    Component.onCompleted: appeared = true

    Rectangle {
        objectName: "backdrop"
        anchors.fill: parent
        color: "black"
        opacity: root.appeared ? 0.4 : 0
        Behavior on opacity { NumberAnimation { duration: 220; easing.type: Easing.InOutQuad } }
        MouseArea {
            anchors.fill: parent
            onClicked: root.closeRequested()
        }
    }
    AnnouncementCardView {
        anchors.centerIn: parent
        announcement: root.announcement
        scale: root.appeared ? 1 : 0.96
        opacity: root.appeared ? 1 : 0
        Behavior on scale { NumberAnimation { duration: 220; easing.type: Easing.InOutQuad } }
        Behavior on opacity { NumberAnimation { duration: 220; easing.type: Easing.InOutQuad } }
        onPrimary: root.primary()
        onSecondary: root.secondary()
        onCloseClicked: root.closeRequested()
    }
}
