// The full-window overlay: a dimming layer over the whole window, clipped to the window's corner
// radius, with the card centred on it. Clicks on the card never reach the layer. The opacity is
// driven from C++ (FullWindowOverlayState): ease in-out to 1, ease out to 0.
import QtQuick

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

    Item {
        id: slot
        anchors.fill: parent
    }
}
