// Headline statistics side by side: `columns` = [{ value, label }], thin rules between them.
import QtQuick
import Vorela.AppUI.Controls
import Vorela.DesignKit

Row {
    id: root

    property var columns: []

    spacing: 12
    Accessible.role: Accessible.Grouping
    Accessible.name: "Statistics"

    Repeater {
        model: root.columns
        Row {
            required property var modelData
            required property int index
            spacing: 12
            Rectangle {
                objectName: "divider"
                visible: index > 0
                anchors.verticalCenter: parent.verticalCenter
                width: 1
                height: 16
                color: VRLColor.borderSecondary
            }
            Column {
                objectName: "column"
                anchors.verticalCenter: parent.verticalCenter
                leftPadding: 8
                rightPadding: 8
                Accessible.role: Accessible.StaticText
                Accessible.name: modelData.value + " " + modelData.label
                VRLText {
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    text: modelData.value
                    textStyle: VRLTextStyle.size4Medium
                    color: VRLColor.textPrimary
                }
                VRLText {
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    text: modelData.label
                    textStyle: VRLTextStyle.size1Medium
                    color: VRLColor.textSecondary
                }
            }
        }
    }
}
