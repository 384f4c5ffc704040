// The top of the page: the greeting, a line on the time saved and, once anything was dictated
// or listened to, the two word counts. One accessibility element.
import QtQuick
import Vorela.AppUI.Controls
import Vorela.DesignKit

Item {
    id: root

    property QtObject pageModel

    objectName: "homeHero"
    implicitHeight: Math.max(texts.implicitHeight, stats.visible ? stats.implicitHeight : 0)
    Accessible.role: Accessible.StaticText
    Accessible.name: greeting.text + ". " + subtitle.text

    Column {
        id: texts
        width: parent.width - (stats.visible ? stats.width + 16 : 0)
        VRLText {
            id: greeting
            objectName: "heroGreeting"
            width: parent.width
            elide: Text.ElideRight
            text: root.pageModel ? root.pageModel.greeting : ""
            textStyle: VRLTextStyle.size4Semibold
        }
        VRLText {
            id: subtitle
            objectName: "heroSubtitle"
            width: parent.width
            wrapMode: Text.WordWrap
            text: root.pageModel ? root.pageModel.heroSubtitle : ""
            textStyle: VRLTextStyle.size2Medium
            color: VRLColor.textSecondary
        }
    }
    HeroStatsRow {
        id: stats
        objectName: "heroStats"
        anchors.right: parent.right
        anchors.top: parent.top
        visible: columns.length > 0
        columns: root.pageModel ? root.pageModel.heroColumns : []
    }
}
