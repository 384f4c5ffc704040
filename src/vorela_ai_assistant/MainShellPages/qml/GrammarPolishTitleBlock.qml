// The grammar polish title with its subtitle and chevron pill, shared by the page and the modal.
import QtQuick
import Vorela.DesignKit
import Vorela.MainShellPages

Column {
    id: root

    property string title

    spacing: 0

    VRLText {
        objectName: "title"
        width: root.width > 0 ? root.width : implicitWidth
        text: root.title
        textStyle: VRLTextStyle.size4Semibold
        color: VRLColor.textPrimary
        Accessible.role: Accessible.Heading
    }
    Row {
        spacing: 4
        VRLText {
            objectName: "subtitle"
            anchors.verticalCenter: parent.verticalCenter
            text: MainShellPagesViews.text("grammarPolish.page.subtitle")
            textStyle: VRLTextStyle.size1Medium
            color: VRLColor.textPrimary
        }
        Rectangle {
            objectName: "chevronPill"
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: 20
            radius: 10
            color: VRLColor.commonElectricPrimary
            Accessible.ignored: true
            VRLSymbol {
                anchors.centerIn: parent
                name: "chevron.down"
                font.pixelSize: 9
                font.bold: true
                color: "white"
            }
        }
    }
}
