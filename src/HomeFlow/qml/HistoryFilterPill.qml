// The history filter: the current filter's title on a capsule, a menu of the three filters.
import QtQuick
import QtQuick.Controls
import Vorela.DesignKit

Item {
    id: root

    property QtObject pageModel
    // "all", "dictation" or "listening".
    property string selection: "all"
    signal select(string filter)

    readonly property var filters: ["all", "dictation", "listening"]
    readonly property var fallbacks: ({ all: "All", dictation: "Dictation", listening: "Listening" })
    readonly property bool isHovering: hover.hovered
    readonly property color controlFill: VRLAppearance.dark ? VRLColor.surface_w_60 : Qt.rgba(0, 0, 0, 0.05)

    function title(filter) {
        return pageModel ? pageModel.text("home.history.filter." + filter, fallbacks[filter]) : fallbacks[filter];
    }

    objectName: "historyFilterPill"
    implicitWidth: pill.implicitWidth + 14
    implicitHeight: 24
    Accessible.role: Accessible.ButtonMenu
    Accessible.name: pageModel ? pageModel.text("home.history.filter", "Filter history") : "Filter history"
    Accessible.description: title(selection)
    Accessible.onPressAction: menu.popup(root, 0, root.height)

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: root.controlFill
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, 0.06)
            opacity: root.isHovering ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.InOutQuad } }
        }
    }
    Row {
        id: pill
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        VRLText {
            anchors.verticalCenter: parent.verticalCenter
            text: root.title(root.selection)
            textStyle: VRLTextStyle.size2Medium
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: VRLSymbols.glyph("chevron.up.chevron.down")
            font.pixelSize: 11
            font.bold: true
            color: VRLColor.textSecondary
        }
    }
    HoverHandler { id: hover }
    TapHandler { onTapped: menu.popup(root, 0, root.height) }

    Menu {
        id: menu
        objectName: "filterMenu"
        Repeater {
            model: root.filters
            MenuItem {
                required property string modelData
                text: (modelData === root.selection ? VRLSymbols.glyph("checkmark") + " " : "") + root.title(modelData)
                onTriggered: root.select(modelData)
            }
        }
    }
}
