// The step bubble: an optional accent prefix, words and key names in one row, and the close
// control ringed by the countdown. Always drawn dark, whatever the desktop's appearance. Plain
// text only.
import QtQuick

Item {
    id: root

    // {prefix: string or undefined, tokens: [{kind: "text"|"key", value}], showsCloseButton, autoDismissAfter}
    property var content: ({tokens: []})
    readonly property color textColor: "#ffffff"
    readonly property color accentColor: "#7b8cff"
    readonly property real formRadius: height / 2

    // `visible` reads false while the bubble fades in from nothing: sizes follow these instead, so
    // that a bubble measured before it shows has room for its prefix and its close control.
    readonly property bool hasPrefix: content.prefix !== undefined && content.prefix !== null
    readonly property bool hasClose: content.showsCloseButton === true

    implicitWidth: row.implicitWidth + 24
    implicitHeight: Math.max(row.implicitHeight, 20) + 20
    Accessible.role: Accessible.StaticText
    Accessible.name: (content.prefix ? content.prefix + " " : "")
                     + (content.tokens || []).map(t => t.value).join(" ")

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Qt.rgba(0, 0, 0, 0.9)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.4)
    }

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6

        Text {
            visible: root.hasPrefix
            text: root.hasPrefix ? root.content.prefix : ""
            textFormat: Text.PlainText
            color: root.accentColor
            font.pixelSize: 16
            font.weight: Font.Medium
            anchors.verticalCenter: parent.verticalCenter
        }
        Repeater {
            model: root.content.tokens || []
            Text {
                required property var modelData
                text: modelData.value
                textFormat: Text.PlainText
                color: modelData.kind === "key" ? root.accentColor : root.textColor
                font.pixelSize: 16
                font.weight: Font.Medium
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Item {
            visible: root.hasClose
            width: root.hasClose ? 28 + 2 - 6 : 0
            height: 20
            anchors.verticalCenter: parent.verticalCenter
            EducationCloseControl {
                objectName: "educationBubbleClose"
                x: 2
                anchors.verticalCenter: parent.verticalCenter
                glyphColor: root.textColor
                showsOutline: root.content.autoDismissAfter === undefined
                autoDismissAfter: root.content.autoDismissAfter
            }
        }
    }
}
