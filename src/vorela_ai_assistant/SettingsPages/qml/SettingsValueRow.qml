// A title with a read-only value at the trailing end, the value cut in its middle.
import QtQuick
import Vorela.DesignKit

Item {
    id: root

    property string title
    property var value
    readonly property bool hasValue: value !== undefined && value !== null && String(value).length > 0

    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(titleText.implicitHeight, valueText.implicitHeight) + 24
    Accessible.role: Accessible.StaticText
    Accessible.name: hasValue ? title + ", " + value : title

    VRLText {
        id: titleText
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        text: root.title
        textStyle: VRLTextStyle.size2Medium
        color: VRLColor.textPrimary
    }
    VRLText {
        id: valueText
        objectName: "value"
        visible: root.hasValue
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, root.width - titleText.implicitWidth - 40)
        text: root.hasValue ? root.value : ""
        textStyle: VRLTextStyle.size2Medium
        color: VRLColor.textSecondary
        textFormat: Text.PlainText
        elide: Text.ElideMiddle
        maximumLineCount: 1
    }
}
