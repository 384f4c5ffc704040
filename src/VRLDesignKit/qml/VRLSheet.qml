// A modal sheet in the middle of the window, shown while `presented` (cleared when it closes;
// then `dismissed` is emitted). The detent, preferred corner-radius, grabber and background
// options are accepted and have no effect here; `dragIndicator` shows the kit's grabber and
// `presentationVorelaCornerRadius` rounds the plate.
import QtQuick
import QtQuick.Controls
import Vorela.DesignKit

Popup {
    id: root

    property bool presented: false
    property var detent: undefined
    property var detents: []
    property var largestUndimmedDetent: undefined
    property var preferredCornerRadius: undefined
    // The presentation's corner radius (a number); unset keeps the kit's 10.
    property var presentationVorelaCornerRadius: undefined
    property bool shouldAnimateDetentUpdates: false
    property bool prefersGrabberVisible: false
    property bool shouldIgnoreSafeAreaBottom: false
    property bool inheritParentColorScheme: false
    property color backgroundColor: "transparent"
    property string dragIndicator: "automatic"

    signal dismissed()

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    padding: 16
    closePolicy: Popup.CloseOnEscape
    focus: true

    background: Rectangle {
        color: VRLColor.backgroundPrimary
        radius: typeof root.presentationVorelaCornerRadius === "number" ? root.presentationVorelaCornerRadius : 10
        VRLDragIndicator { visibility: root.dragIndicator }
    }

    onPresentedChanged: presented ? open() : close()
    onClosed: {
        presented = false
        dismissed()
    }
    Component.onCompleted: if (presented) open()
}
