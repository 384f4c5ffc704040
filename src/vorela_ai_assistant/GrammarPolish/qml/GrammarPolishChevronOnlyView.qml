// The chevron beside a paragraph: a gray rail (progress 0) that morphs into a blue pill with a
// white chevron (progress 1). A click and the pointer entering or leaving are reported through
// the model. The primary chevron is hidden from screen readers while the card is open over it.
import QtQuick
import QtQuick.Controls
import Vorela.DesignKit
import Vorela.GrammarPolish

Item {
    id: root

    required property GrammarPolishOverlayViewModel model
    property bool handoff: false
    readonly property bool reducesMotion: VRLAppearance.reduceMotion
    property bool isChevronHovered: false
    readonly property var geometry: GrammarPolishChevron.geometry(model.chevronHeight, model.railHeight,
        shownProgress, isChevronHovered, reducesMotion)
    // Follows the model's progress, animated while the model asks for it.
    property real shownProgress: model.chevronMorphProgress
    Behavior on shownProgress {
        enabled: root.model.animatesChevronMorph
        NumberAnimation { duration: 130; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.2, 0.8, 0.2, 1.0, 1, 1] }
    }
    property real shownGlyphScale: geometry.glyphScale
    Behavior on shownGlyphScale {
        enabled: !root.reducesMotion
        NumberAnimation { duration: 120; easing.type: Easing.InOutQuad }
    }

    implicitWidth: 20
    implicitHeight: geometry.frameHeight
    // Without a compositing manager the window is only these.
    property list<Item> formParts: [rail, pill]
    VRLAccessibility.branch: "grammar.polish"

    AbstractButton {
        id: button
        VRLAccessibility.leaf: root.handoff ? "handoffChevron" : "chevron"
        width: 20
        height: root.geometry.frameHeight
        focusPolicy: Qt.NoFocus
        hoverEnabled: false
        text: root.handoff ? qsTr("Polish this paragraph instead") : qsTr("Polish paragraph")
        Accessible.role: Accessible.Button
        Accessible.name: text
        Accessible.ignored: !root.handoff && root.model.isPopover
        onClicked: root.model.chevronTapped()

        HoverHandler {
            onHoveredChanged: {
                root.isChevronHovered = hovered
                root.model.chevronHoverChanged(hovered)
            }
        }

        background: Item {}
        contentItem: Item {
            Item {
                id: glyph
                objectName: "chevronGlyph"
                width: 18
                height: root.geometry.frameHeight
                x: (20 - width) / 2 + root.geometry.glyphOffset
                scale: root.shownGlyphScale
                Rectangle {
                    id: rail
                    objectName: "rail"
                    anchors.centerIn: parent
                    anchors.horizontalCenterOffset: root.geometry.railOffset
                    width: root.geometry.railWidth
                    height: root.geometry.railHeight
                    radius: width / 2
                    color: GrammarPolishColor.mutedGray
                    opacity: root.geometry.railOpacity
                }
                Rectangle {
                    id: pill
                    objectName: "pill"
                    anchors.centerIn: parent
                    anchors.horizontalCenterOffset: root.geometry.pillOffset
                    width: root.geometry.pillWidth
                    height: root.geometry.pillHeight
                    radius: width / 2
                    color: GrammarPolishColor.brandBlue
                    opacity: root.geometry.pillOpacity
                }
                VRLSymbol {
                    objectName: "chevronSymbol"
                    anchors.centerIn: parent
                    name: "chevron.down"
                    font.pixelSize: root.geometry.chevronPixelSize
                    font.bold: true
                    color: VRLColor.commonAlwaysWhite
                    opacity: root.geometry.chevronOpacity
                    scale: root.geometry.chevronScale
                }
            }
        }
    }
}
