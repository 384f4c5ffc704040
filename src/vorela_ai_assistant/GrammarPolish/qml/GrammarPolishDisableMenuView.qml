// The disable menu: pause grammar correction for an hour, turn it off for all sessions, or keep
// it on. It only reports the choice through the model.
import QtQuick
import QtQuick.Controls
import Vorela.DesignKit
import Vorela.GrammarPolish

Item {
    id: root

    required property GrammarPolishOverlayViewModel model

    implicitWidth: 224
    implicitHeight: card.height + 24
    // Without a compositing manager the window is only the card.
    property list<Item> formParts: [card]
    VRLAccessibility.branch: "grammar.polish"

    Loader {
        anchors.fill: card
        active: VRLGraphics.shaderEffects
        visible: GrammarPolishColor.menuShadow.a > 0
        sourceComponent: VRLDropShadow {
            source: card
            radius: 12
            samples: 25
            verticalOffset: 4
            color: GrammarPolishColor.menuShadow
        }
    }
    // Drawn inside its own bounds only: room for the blur and the offset around the card.
    VRLPaintedShadow {
        readonly property real reach: Math.ceil(blur + Math.abs(offsetY))
        visible: !VRLGraphics.shaderEffects && GrammarPolishColor.menuShadow.a > 0
        x: card.x - reach
        y: card.y - reach
        width: card.width + 2 * reach
        height: card.height + 2 * reach
        shapeMargin: reach
        cornerRadius: card.radius
        blur: 12
        offsetY: 4
        color: GrammarPolishColor.menuShadow
    }
    Rectangle {
        id: card
        x: 12
        y: 12
        width: 200
        height: column.implicitHeight + 16
        radius: 20
        color: VRLColor.backgroundSecondary
        border.width: 0.5
        border.color: VRLColor.borderPrimary
        VRLAccessibility.leaf: "disableMenu.card"
        Accessible.role: Accessible.PopupMenu
        Accessible.name: heading.text
    }
    Column {
        id: column
        x: card.x + 8
        y: card.y + 8
        width: card.width - 16
        spacing: 4
        VRLText {
            id: heading
            width: parent.width
            leftPadding: 8
            rightPadding: 8
            topPadding: 2 + lineSpacing / 2
            textStyle: VRLTextStyle.size1Medium
            text: qsTr("Turn off Grammar Correction?")
            color: VRLColor.textSecondary
        }
        Repeater {
            model: [
                { title: "Pause for 1 hour", leaf: "disableMenu.pauseHour" },
                { title: "Turn off for all sessions", leaf: "disableMenu.allSessions" },
                { title: "No, don't turn it off", leaf: "disableMenu.cancel" }
            ]
            AbstractButton {
                id: row
                required property var modelData
                required property int index
                readonly property bool isHovered: hover.hovered
                VRLAccessibility.leaf: modelData.leaf
                width: column.width
                focusPolicy: Qt.NoFocus
                hoverEnabled: false
                leftPadding: 8
                rightPadding: 8
                topPadding: 2
                bottomPadding: 2
                text: modelData.title
                Accessible.role: Accessible.MenuItem
                Accessible.name: text
                onClicked: {
                    if (index === 0)
                        root.model.disableSelected(false)
                    else if (index === 1)
                        root.model.disableSelected(true)
                    else
                        root.model.disableMenuCancelled()
                }
                HoverHandler { id: hover }
                background: Rectangle {
                    radius: 8
                    color: row.isHovered ? GrammarPolishColor.menuRowHover : "transparent"
                    Behavior on color { ColorAnimation { duration: 80; easing.type: Easing.InOutQuad } }
                }
                contentItem: VRLText {
                    textStyle: VRLTextStyle.size1Semibold
                    text: row.text
                    color: VRLColor.textPrimary
                    Accessible.ignored: true
                }
            }
        }
    }
}
