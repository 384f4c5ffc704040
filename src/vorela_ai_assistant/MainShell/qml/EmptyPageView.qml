// A page the application does not offer yet: its title and a line saying so, where the page
// would be.
import QtQuick
import Vorela.AppUI
import Vorela.DesignKit

Item {
    id: root

    property string title: ""
    objectName: "emptyPage"

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 8
        VRLText {
            objectName: "emptyPage.title"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.title
            textStyle: VRLTextStyle.size3Semibold
            Accessible.role: Accessible.Heading
        }
        VRLText {
            objectName: "emptyPage.detail"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: AppUIViews.text("main.page.unavailable")
            color: VRLColor.textSecondary
        }
    }
}
