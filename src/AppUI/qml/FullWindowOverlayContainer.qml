// The full-window overlay: a dimming layer over the whole window, clipped to the window's corner
// radius, with the card centred on it. Clicks on the card never reach the layer. The opacity is
// driven from C++ (FullWindowOverlayState): ease in-out to 1, ease out to 0.
import QtQuick
import Vorela.DesignKit

Item {
    id: root

    property real cornerRadius: 10
    property bool dismissOnTapBackground: true
    property Item card: null
    property int fadeDuration: 0
    property var fadeCurve: [0.42, 0, 0.58, 1, 1, 1]
    property string accessibleName: ""
    signal dismissRequested()

    anchors.fill: parent
    z: 1000
    opacity: 0
    Accessible.role: Accessible.Dialog
    Accessible.name: accessibleName

    Behavior on opacity {
        NumberAnimation { duration: root.fadeDuration; easing.type: Easing.BezierSpline; easing.bezierCurve: root.fadeCurve }
    }
    onCardChanged: {
        if (card) {
            card.parent = slot
            card.anchors.centerIn = slot
        }
    }

    // While the overlay is in full sight, what the card lies on (the window beneath and the
    // dimming) is drawn from one texture, drawn again only when it changes: with OpenGL each
    // frame of a card's animation draws the whole window, and every layer of the page and the
    // dimming over it would be drawn with it. Unfiltered, at their own place and size: the same
    // pixels. The software scene graph draws only what changed: it needs none.
    readonly property bool layered: VRLGraphics.shaderEffects && opacity === 1 && beneath !== null
    // The one item the window shows under the overlay; none when there are more (drawn over the
    // others from the texture, the first would cover them).
    readonly property Item beneath: {
        const siblings = parent ? parent.children : []
        let found = null
        for (let i = 0; i < siblings.length; ++i) {
            const item = siblings[i]
            if (item === root || !item.visible)
                continue
            if (found || item.z >= root.z)
                return null
            found = item
        }
        return found
    }

    Item {
        id: ground
        anchors.fill: parent

        ShaderEffectSource {
            x: root.beneath ? root.beneath.x - root.x : 0
            y: root.beneath ? root.beneath.y - root.y : 0
            width: root.beneath ? root.beneath.width : 0
            height: root.beneath ? root.beneath.height : 0
            sourceItem: root.layered ? root.beneath : null
            hideSource: sourceItem !== null
            smooth: false
            Accessible.ignored: true
        }

        Rectangle {
            objectName: "dimming"
            anchors.fill: parent
            radius: root.cornerRadius
            color: Qt.rgba(0, 0, 0, 0.1)
            Accessible.ignored: true

            MouseArea {
                id: area
                anchors.fill: parent
                // Takes the hover too: the controls beneath would light up under the layer.
                hoverEnabled: true
                onClicked: function(mouse) {
                    if (root.card && root.card.contains(root.card.mapFromItem(area, mouse.x, mouse.y)))
                        return
                    if (root.dismissOnTapBackground)
                        root.dismissRequested()
                }
            }
        }
    }
    ShaderEffectSource {
        anchors.fill: parent
        sourceItem: root.layered ? ground : null
        hideSource: sourceItem !== null
        smooth: false
        Accessible.ignored: true
    }

    Item {
        id: slot
        anchors.fill: parent
    }
}
