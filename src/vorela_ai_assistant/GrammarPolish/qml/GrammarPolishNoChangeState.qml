// The notice that nothing needed to change: a green check, the title and, when there is one,
// the subtitle; read by a screen reader as one element.
import QtQuick
import Vorela.DesignKit
import Vorela.GrammarPolish

Item {
    id: root

    property string title
    property string subtitle

    implicitHeight: Math.max(check.implicitHeight, column.implicitHeight)
    Accessible.role: Accessible.StaticText
    Accessible.name: subtitle.length > 0 ? title + ", " + subtitle : title

    VRLSymbol {
        id: check
        anchors.verticalCenter: parent.verticalCenter
        name: "checkmark.circle.fill"
        font.pixelSize: 14
        color: GrammarPolishColor.successGreen
    }
    Column {
        id: column
        anchors.left: check.right
        anchors.leftMargin: 10
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            objectName: "noChangeTitle"
            width: parent.width
            text: root.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: GrammarPolishColor.successGreen
            Accessible.ignored: true
        }
        Text {
            objectName: "noChangeSubtitle"
            width: parent.width
            visible: root.subtitle.length > 0
            text: root.subtitle
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: VRLColor.textSecondary
            Accessible.ignored: true
        }
    }
}
