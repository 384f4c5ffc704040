// One setting: title (with an optional info button) and optional subtitle on the leading
// side, the caller's control (the row's children) at the trailing end, vertically centred.
// `subtitle` and `info` are absent when undefined or null; an empty string is still placed.
import QtQuick
import Vorela.AppUI.Controls
import Vorela.DesignKit

Item {
    id: root

    property string title
    property var subtitle
    property var info
    default property alias trailing: trailingSlot.data

    readonly property bool hasSubtitle: subtitle !== undefined && subtitle !== null
    readonly property bool hasInfo: info !== undefined && info !== null

    implicitWidth: textColumn.naturalWidth + 32 + trailingSlot.width
    implicitHeight: Math.max(textColumn.height, trailingSlot.height)

    Accessible.role: Accessible.Grouping
    Accessible.name: title

    Column {
        id: textColumn
        objectName: "textColumn"
        readonly property real available: Math.max(0, root.width - 32 - trailingSlot.width)
        readonly property real naturalWidth: Math.max(titleLine.naturalWidth, root.hasSubtitle ? subtitleText.implicitWidth : 0)
        width: Math.min(naturalWidth, available)
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2

        Item {
            id: titleLine
            readonly property real naturalWidth: titleText.implicitWidth + (infoButton.visible ? 4 + infoButton.width : 0)
            width: parent.width
            height: Math.max(titleText.height, infoButton.visible ? infoButton.height : 0)
            RowTitle {
                id: titleText
                objectName: "title"
                width: Math.min(implicitWidth, titleLine.width - (infoButton.visible ? 4 + infoButton.width : 0))
                anchors.verticalCenter: parent.verticalCenter
                text: root.title
            }
            InfoButton {
                id: infoButton
                objectName: "infoButton"
                visible: root.hasInfo
                x: titleText.width + 4
                anchors.verticalCenter: parent.verticalCenter
                description: root.hasInfo ? root.info : ""
            }
        }
        RowSubtitle {
            id: subtitleText
            objectName: "subtitle"
            visible: root.hasSubtitle
            width: parent.width
            text: root.hasSubtitle ? root.subtitle : ""
        }
    }
    Item {
        id: trailingSlot
        objectName: "trailing"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: childrenRect.width
        height: childrenRect.height
    }
}
