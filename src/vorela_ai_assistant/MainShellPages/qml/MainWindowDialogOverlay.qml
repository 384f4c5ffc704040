// A dialog over the whole main window while `presented`: a faint layer and the card centred on
// it, made anew on each showing and faded in and out over 0.2 s. A click on the layer beside the
// card asks for the dialog's close; the presenter clears its flag. Hidden, it takes no clicks nor
// hover.
import QtQuick

Item {
    id: root

    property bool presented: false
    property Component card: null
    property string accessibleName
    signal dismissRequested()

    visible: opacity > 0
    opacity: presented ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
    Accessible.role: Accessible.Dialog
    Accessible.name: accessibleName

    Rectangle {
        objectName: "dimming"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.1)
        Accessible.ignored: true
        MouseArea {
            id: backdrop
            anchors.fill: parent
            // Takes the hover too: the page's rows beneath would light up under the layer.
            hoverEnabled: true
            onClicked: function(mouse) {
                const card = cardLoader.item
                if (card && card.contains(card.mapFromItem(backdrop, mouse.x, mouse.y)))
                    return
                if (root.presented)
                    root.dismissRequested()
            }
        }
    }

    Loader {
        id: cardLoader
        objectName: "cardLoader"
        anchors.centerIn: parent
        active: root.presented
        focus: true
        sourceComponent: root.card
        onLoaded: item.forceActiveFocus()
    }
}
