// The accessibility dialog over the dimmed window while the gate presents it.
import QtQuick
import Vorela.SettingsPages

Item {
    id: root

    property var state

    objectName: "accessibilityPermissionSheet"
    visible: state ? state.isPresented : false

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.3)
        MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons }
    }
    AccessibilityPermissionDialogView {
        anchors.centerIn: parent
        visible: root.visible
        shouldOfferRelaunch: root.state ? root.state.shouldOfferRelaunch : false
        onGrant: root.state.grant()
        onRelaunch: root.state.relaunch()
    }
}
