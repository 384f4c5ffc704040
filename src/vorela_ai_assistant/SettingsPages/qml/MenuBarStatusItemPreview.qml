// A miniature of the tray item for one look: icon, play or pause or a spinner, the speed text.
import QtQuick
import QtQuick.Controls.Basic as Basic
import Vorela.DesignKit

Rectangle {
    id: root

    property var preview: ({})
    readonly property bool dark: VRLAppearance.dark
    readonly property color foreground: dark ? VRLColor.commonAlwaysWhite : VRLColor.commonAlwaysBlack
    readonly property bool iconOnly: !preview.playPauseIcon && !preview.hasStatusText && !preview.showsBufferingSpinner

    implicitWidth: content.implicitWidth + (iconOnly ? 8 : 12)
    implicitHeight: 24
    radius: height / 2
    color: Qt.rgba(0, 0, 0, dark ? 0.2 : 0.1)
    Accessible.ignored: true

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 4
        height: 16

        SettingsIcon {
            objectName: "leadingIcon"
            width: 20
            height: 16
            name: root.preview.leadingIcon || ""
            color: root.foreground
        }
        Basic.BusyIndicator {
            objectName: "bufferingSpinner"
            visible: !!root.preview.showsBufferingSpinner
            running: visible
            width: 16
            height: 16
            palette.dark: root.foreground
        }
        SettingsIcon {
            objectName: "playPauseIcon"
            visible: !root.preview.showsBufferingSpinner && !!root.preview.playPauseIcon
            width: 20
            height: 16
            name: root.preview.playPauseIcon || ""
            color: root.foreground
        }
        Text {
            objectName: "statusText"
            visible: !!root.preview.hasStatusText
            anchors.verticalCenter: parent.verticalCenter
            text: root.preview.statusText || ""
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: root.foreground
            maximumLineCount: 1
        }
    }
}
