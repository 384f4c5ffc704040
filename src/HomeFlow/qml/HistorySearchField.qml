// The history search: a capsule field; Escape empties it, and on an empty field gives up focus.
import QtQuick
import Vorela.DesignKit

Item {
    id: root

    property QtObject pageModel
    property string text
    property alias isFocused: input.focus
    signal edited(string text)

    readonly property bool isHovering: hover.hovered

    function t(key, fallback) { return pageModel ? pageModel.text(key, fallback) : fallback; }

    objectName: "historySearchField"
    implicitWidth: 180
    implicitHeight: 32
    Accessible.role: Accessible.EditableText
    Accessible.name: t("home.search.label", "Search history")
    // The keyboard focus and the text are the input's inside: report the one here and take the
    // bus's writes into the other as typing.
    Accessible.focused: input.activeFocus
    property Item accessibleEditTarget: input

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: VRLColor.surface_w_100
        border.width: input.activeFocus ? 1 : 0
        border.color: VRLColor.commonElectricPrimary
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, 0.06)
            opacity: root.isHovering && !input.activeFocus ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.InOutQuad } }
        }
    }
    Row {
        x: 12
        width: parent.width - 24
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        Text {
            id: glass
            anchors.verticalCenter: parent.verticalCenter
            text: VRLSymbols.glyph("magnifyingglass")
            font.pixelSize: 12
            font.weight: Font.Medium
            color: VRLColor.textSecondary
        }
        TextInput {
            id: input
            objectName: "searchInput"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - glass.width - (clear.visible ? clear.width + 6 : 0) - 6
            clip: true
            text: root.text
            font: VRLTextStyle.size2Medium.font
            color: VRLColor.textPrimary
            selectByMouse: true
            onTextEdited: root.edited(text)
            Keys.onEscapePressed: event => {
                if (input.text.length > 0) {
                    input.text = "";
                    root.edited("");
                } else {
                    input.focus = false;
                }
                event.accepted = true;
            }
            VRLText {
                visible: input.text.length === 0
                text: root.t("home.search.placeholder", "Search")
                textStyle: VRLTextStyle.size2Medium
                color: VRLColor.textTertiary
            }
        }
        Text {
            id: clear
            objectName: "clearSearch"
            visible: input.text.length > 0
            anchors.verticalCenter: parent.verticalCenter
            text: VRLSymbols.glyph("xmark.circle.fill")
            font.pixelSize: 12
            color: VRLColor.textTertiary
            Accessible.role: Accessible.Button
            Accessible.name: root.t("home.search.clear", "Clear search")
            Accessible.onPressAction: root.edited("")
            TapHandler { onTapped: root.edited("") }
        }
    }
    HoverHandler { id: hover }
    TapHandler { onTapped: input.forceActiveFocus() }
}
