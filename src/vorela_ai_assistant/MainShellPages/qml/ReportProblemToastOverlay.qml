// The report toast in the main window's corner, 22 points from the trailing and bottom edges,
// coming in from the trailing edge with a fade while `model` has a toast for the page shown.
// Beside the toast, clicks pass through.
import QtQuick

Item {
    id: root

    property var model: null
    readonly property bool shown: model ? model.isToastShownHere : false

    ReportProblemToastView {
        id: toast
        objectName: "reportToast"
        model: root.model
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 22
        x: root.width - width - 22 + (root.shown ? 0 : 60)
        opacity: root.shown ? 1 : 0
        visible: opacity > 0
        Behavior on x { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
        Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
    }
}
