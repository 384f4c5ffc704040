// The translate mode's target language: a capsule with the language's name and a chevron; a
// press opens the platform menu of languages (see GrammarPolishLanguageMenu). Half opacity and
// inert when disabled.
import QtQuick
import QtQuick.Controls
import Vorela.DesignKit
import Vorela.GrammarPolish

AbstractButton {
    id: root

    required property GrammarPolishOverlayViewModel model
    readonly property bool isHovered: hover.hovered && enabled

    focusPolicy: Qt.NoFocus
    hoverEnabled: false
    opacity: enabled ? 1 : 0.5
    leftPadding: 8
    rightPadding: 8
    topPadding: 4
    bottomPadding: 4
    implicitHeight: Math.max(24, contentItem.implicitHeight + 8)
    text: model.selectedTranslationLanguageName
    Accessible.role: Accessible.ButtonMenu
    Accessible.name: text
    // A hidden button is no control a screen reader may offer.
    Accessible.ignored: !visible

    HoverHandler { id: hover }
    onPressed: GrammarPolishLanguageMenu.open(root, root.model)

    background: Item {
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: GrammarPolishColor.chipFillHover
        }
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: VRLColor.textPrimary
            opacity: root.isHovered ? 0.06 : 0
            Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.InOutQuad } }
        }
    }
    contentItem: Row {
        spacing: 4
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            textFormat: Text.PlainText
            maximumLineCount: 1
            font.pixelSize: 12
            font.weight: Font.Medium
            color: VRLColor.textPrimary
            Accessible.ignored: true
        }
        VRLSymbol {
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron.down"
            font.pixelSize: 9
            font.weight: Font.DemiBold
            color: VRLColor.textPrimary
        }
    }
}
