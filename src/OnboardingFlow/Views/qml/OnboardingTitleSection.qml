// A step's centred title and subtitle; both wrap at 480 points and never truncate.
import QtQuick
import Vorela.DesignKit
import Vorela.OnboardingFlow

Column {
    id: root

    property string title
    property string subtitle
    property color subtitleColor: VRLColor.textSecondary
    property real titleSize: 32

    spacing: 12

    Text {
        objectName: "title"
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(480, implicitWidth)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: OnboardingStrings.text(root.title)
        textFormat: Text.PlainText
        font.pixelSize: root.titleSize
        font.weight: Font.DemiBold
        color: VRLColor.textPrimary
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Text {
        objectName: "subtitle"
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(480, implicitWidth)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: OnboardingStrings.text(root.subtitle)
        textFormat: Text.PlainText
        font.pixelSize: 16
        font.weight: Font.Medium
        color: root.subtitleColor
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
