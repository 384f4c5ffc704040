// The microphone pop-up: the automatic choice, a saved microphone that is gone (shown, not
// selectable) and every device. Device names are outside text: plain text on the button and in
// the list. The settings section's pop-up also opens on the view model's requests.
import QtQuick
import QtQuick.Controls
import Vorela.AppUI
import Vorela.DesignKit
import Vorela.DictationFlow

ComboBox {
    id: root

    property alias viewModel: menu.viewModel
    property alias followsOpenRequests: menu.followsOpenRequests
    property alias restartsMonitoring: menu.restartsMonitoring
    // The help text shown while the pointer is over the pop-up.
    property string tooltip: ""

    implicitWidth: 220
    Accessible.role: Accessible.ComboBox
    Accessible.name: displayText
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

    contentItem: VRLText {
        objectName: root.objectName + ".title"
        leftPadding: 10
        rightPadding: root.indicator ? root.indicator.width + 6 : 6
        text: root.displayText
        textStyle: VRLTextStyle.size2Regular
        elide: Text.ElideMiddle
        maximumLineCount: 1
        verticalAlignment: Text.AlignVCenter
    }

    delegate: ItemDelegate {
        required property int index
        required property string title
        required property bool itemEnabled
        objectName: root.objectName + ".item" + index
        width: root.popup.width
        enabled: itemEnabled
        highlighted: root.highlightedIndex === index
        contentItem: VRLText {
            text: title
            textStyle: VRLTextStyle.size2Regular
            elide: Text.ElideMiddle
            opacity: itemEnabled ? 1 : 0.45
        }
    }

    ControlHoverLift {}

    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered && root.tooltip.length > 0
    ToolTip.text: root.tooltip
}
