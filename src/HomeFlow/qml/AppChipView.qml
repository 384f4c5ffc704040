// The application a session went to: its icon (a placeholder square when none is installed)
// and its name on one line.
import QtQuick
import Vorela.AppUI
import Vorela.DesignKit

Row {
    id: root

    property string name
    property var bundleId

    spacing: 4
    Accessible.role: Accessible.StaticText
    Accessible.name: name

    readonly property url iconSource: bundleId ? AppUIViews.appIconSource(bundleId) : ""

    Item {
        anchors.verticalCenter: parent.verticalCenter
        width: 16
        height: 16
        Rectangle {
            objectName: "appIconPlaceholder"
            anchors.fill: parent
            visible: icon.status !== Image.Ready
            radius: 3
            color: Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, 0.15)
        }
        Image {
            id: icon
            anchors.fill: parent
            source: root.iconSource
            sourceSize: Qt.size(32, 32)
            asynchronous: true
        }
    }
    HomeText {
        anchors.verticalCenter: parent.verticalCenter
        text: root.name
        size: 12
        weight: Font.Medium
        color: VRLColor.textSecondary
        maximumLineCount: 1
        elide: Text.ElideRight
    }
}
