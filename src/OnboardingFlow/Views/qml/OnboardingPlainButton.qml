// A button drawn only by its label: no bezel, no highlight. Screen readers press it like a
// click; a disabled one ignores both. Tab reaches it, Space, Return and Enter press it, and while
// the keyboard holds it the focus ring shows round it.
import QtQuick
import QtQuick.Templates as T
import Vorela.OnboardingFlow

T.AbstractButton {
    id: root

    // The ring's corners: a rounded content or background gives its own.
    property real focusRingRadius: contentItem && contentItem.radius !== undefined ? contentItem.radius
        : (background && background.radius !== undefined ? background.radius : 4)
    // Return or Enter pressed here and not yet let go.
    property int heldKey: 0

    implicitWidth: contentItem ? contentItem.implicitWidth : 0
    implicitHeight: contentItem ? contentItem.implicitHeight : 0
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    padding: 0

    Accessible.role: Accessible.Button
    Accessible.name: text

    // Space is the button's own. Return and Enter press it on their release too, so a click that
    // opens something (a shortcut recorder's keyboard grab) never gets half the keystroke.
    Keys.onPressed: event => {
        if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter)
            return;
        event.accepted = true;
        if (!event.isAutoRepeat)
            root.heldKey = event.key;
    }
    Keys.onReleased: event => {
        if (event.key !== root.heldKey || event.isAutoRepeat)
            return;
        event.accepted = true;
        root.heldKey = 0;
        root.clicked();
    }
    onActiveFocusChanged: heldKey = 0

    OnboardingFocusRing {
        anchors.fill: parent
        shown: root.visualFocus
        cornerRadius: root.focusRingRadius
    }
}
