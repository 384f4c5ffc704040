// The update-required modal over the whole content: a black veil of 0.55 opacity and the card,
// both faded in and out in 0.2 s. While it shows, nothing under it takes a click or a key.
// `presenter` is the update's modal presenter (shown, card).
import QtQuick
import Vorela.AppUI

Item {
    id: root

    property var presenter: null
    readonly property bool presented: presenter !== null && presenter.shown

    objectName: "updateRequiredOverlay"
    visible: opacity > 0
    opacity: presented ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }

    Rectangle {
        objectName: "updateRequiredVeil"
        anchors.fill: parent
        color: "black"
        opacity: 0.55
    }

    // Takes every press, hover and wheel turn meant for the content under the veil.
    MouseArea {
        anchors.fill: parent
        enabled: root.presented
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: wheel => wheel.accepted = true
    }

    Loader {
        id: card
        anchors.centerIn: parent
        active: root.presenter !== null && root.presenter.card !== null
        focus: root.presented
        sourceComponent: UpdateRequiredModalView { model: root.presenter.card }
    }

    onPresentedChanged: if (presented && card.item) card.item.forceActiveFocus()
}
