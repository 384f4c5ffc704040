// The microphone pop-up: the automatic choice, a saved microphone that is gone (shown, not
// selectable) and every device. Device names are outside text: plain text on the button and in
// the list. The settings section's pop-up also opens on the view model's requests.
import QtQuick
import Vorela.DictationFlow

DictationPopUpMenu {
    id: root

    property alias viewModel: menu.viewModel
    property alias followsOpenRequests: menu.followsOpenRequests
    property alias restartsMonitoring: menu.restartsMonitoring

    implicitWidth: 220
    model: DictationMicrophoneMenu {
        id: menu
        enabled: root.enabled
        shownInWindow: root.visible && root.Window.window !== null && root.Window.window.visible
        onOpenMenuRequested: {
            root.Window.window.requestActivate()
            root.forceActiveFocus()
            root.popup.open()
        }
    }
    textRole: "title"
    currentIndex: menu.currentIndex
    onActivated: function(index) { menu.choose(index) }
}
