// How grammar polish works: a card with the title, subtitle and the looping demonstration over a
// dimmed window. Escape, the backdrop and the close button close it; a click on the card does
// not. The demonstration is the announcement's drawn scene, in its 32:21 place.
import QtQuick
import QtQuick.Templates as T
import Vorela.DesignKit
import Vorela.MainShellPages

Item {
    id: root
    objectName: "grammarPolishHowItWorksModal"

    property bool appeared: false
    readonly property bool dark: VRLAppearance.dark

    signal closeRequested()

    focus: true
    Keys.onEscapePressed: root.closeRequested()
    Component.onCompleted: appeared = true

    Rectangle {
        id: backdrop
        objectName: "backdrop"
        anchors.fill: parent
        color: "black"
        opacity: root.appeared ? 0.4 : 0
        Behavior on opacity { NumberAnimation { duration: 220; easing.type: Easing.InOutQuad } }
        MouseArea {
            anchors.fill: parent
            // The page beneath takes no hover while the modal shows.
            hoverEnabled: true
            onClicked: root.closeRequested()
        }
    }

    Loader {
        anchors.fill: card
        active: VRLGraphics.shaderEffects
        scale: card.scale
        opacity: card.opacity
        sourceComponent: VRLDropShadow {
            source: card
            color: Qt.rgba(0, 0, 0, 0.5)
            radius: 22.5
            samples: 46
            verticalOffset: 17
        }
    }
    // Drawn inside its own bounds only: room for the blur and the offset around the card.
    VRLPaintedShadow {
        readonly property real reach: Math.ceil(blur + Math.abs(offsetY))
        visible: !VRLGraphics.shaderEffects
        x: card.x - reach
        y: card.y - reach
        width: card.width + 2 * reach
        height: card.height + 2 * reach
        scale: card.scale
        opacity: card.opacity
        shapeMargin: reach
        cornerRadius: card.radius
        blur: 22.5
        offsetY: 17
        color: Qt.rgba(0, 0, 0, 0.5)
    }

    Rectangle {
        id: card
        objectName: "howItWorksCard"
        anchors.centerIn: parent
        width: 500
        height: cardColumn.implicitHeight + 32
        radius: 24
        color: VRLColor.backgroundSecondary
        scale: root.appeared ? 1 : 0.96
        opacity: root.appeared ? 1 : 0
        Behavior on scale { NumberAnimation { duration: 220; easing.type: Easing.InOutQuad } }
        Behavior on opacity { NumberAnimation { duration: 220; easing.type: Easing.InOutQuad } }
        Accessible.role: Accessible.Dialog
        Accessible.name: MainShellPagesViews.text("grammarPolish.howItWorks.title")

        // Clicks on the card stay on the card.
        MouseArea { anchors.fill: parent }

        Column {
            id: cardColumn
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 16

            Column {
                width: parent.width
                spacing: 6
                GrammarPolishTitleBlock {
                    width: parent.width
                    title: MainShellPagesViews.text("grammarPolish.howItWorks.title")
                }
                GrammarPolishDemoScene {
                    id: video
                    objectName: "demonstration"
                    width: parent.width
                    height: width * 21 / 32
                    cornerRadius: 11
                }
            }

            T.AbstractButton {
                id: closeButton
                objectName: "grammarPolish.howItWorks.close.btn"
                width: parent.width
                hoverEnabled: true
                implicitHeight: closeLabel.implicitHeight + 20
                Accessible.role: Accessible.Button
                Accessible.name: closeLabel.text
                onClicked: root.closeRequested()
                contentItem: Text {
                    id: closeLabel
                    text: MainShellPagesViews.text("grammarPolish.howItWorks.close")
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    color: Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, 0.85)
                }
                background: Rectangle {
                    radius: height / 2
                    color: VRLColor.textPrimary
                    opacity: closeButton.hovered ? 0.1 : 0.06
                    Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.InOutQuad } }
                }
                HoverHandler { cursorShape: Qt.PointingHandCursor }
            }
        }
    }
}
