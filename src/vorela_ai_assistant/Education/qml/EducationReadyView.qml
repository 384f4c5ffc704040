// The closing card: our illustration, a title and a body, and the close control over its ring.
// It follows the desktop's appearance. Plain text only.
import QtQuick
import Vorela.DesignKit

Item {
    id: root

    property string title
    property string bodyText
    property var autoDismissAfter: undefined
    readonly property real formRadius: 16

    width: 382
    implicitWidth: 382
    // The panel lays the column out before it measures.
    implicitHeight: column.implicitHeight + 24
    Accessible.role: Accessible.Grouping
    Accessible.name: title

    Rectangle {
        anchors.fill: parent
        radius: 16
        color: VRLColor.surface_w_100
        border.width: 1
        border.color: VRLColor.borderPrimary
    }

    Column {
        id: column
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 8

        Rectangle {
            width: parent.width
            height: 120
            radius: 12
            color: VRLColor.borderPrimary
            Image {
                anchors.fill: parent
                anchors.margins: 8
                source: "image://vorela-asset/education-flow-final"
                sourceSize: Qt.size(width * 2, height * 2)
                fillMode: Image.PreserveAspectFit
                Accessible.ignored: true
            }
            EducationCloseControl {
                objectName: "educationReadyClose"
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.margins: 4
                glyphColor: VRLColor.textSecondary
                outlineColor: VRLColor.borderPrimary
                countdownColor: VRLColor.textPrimary
                autoDismissAfter: root.autoDismissAfter
            }
        }
        Text {
            width: parent.width
            topPadding: 4
            text: root.title
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: VRLColor.textPrimary
            font.pixelSize: 16
            font.weight: Font.DemiBold
        }
        Text {
            width: parent.width
            bottomPadding: 12
            text: root.bodyText
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: VRLColor.textPrimary
            font.pixelSize: 14
        }
    }
}
