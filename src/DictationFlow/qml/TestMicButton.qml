// The small button that opens the microphone check. A disabled button stays at 0.45 whether or
// not the pointer is over it; its tooltip comes through the wrapper, which disabled controls lack.
import QtQuick
import QtQuick.Controls
import Vorela.DesignKit
import Vorela.DictationFlow

Item {
    id: root

    // The button's accessibility id (the wrapper only carries the tooltip).
    property string identifier
    property bool buttonEnabled: true
    property string tooltip: ""
    signal clicked()

    implicitWidth: button.implicitWidth
    implicitHeight: 24

    AbstractButton {
        id: button
        objectName: root.identifier
        anchors.fill: parent
        implicitWidth: label.implicitWidth + 32
        enabled: root.buttonEnabled
        hoverEnabled: true
        Accessible.role: Accessible.Button
        Accessible.name: label.text
        opacity: !enabled ? 0.45 : (hovered ? 0.7 : 1)
        Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.InOutQuad } }
        onClicked: root.clicked()
        background: Rectangle {
            radius: 6
            color: VRLColor.textPrimary
            opacity: 0.06
        }
        contentItem: VRLText {
            id: label
            text: DictationStrings.text("dictation.test.button")
            textStyle: VRLTextStyle.size1Medium
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }

    readonly property bool tooltipShown: hover.hovered && root.tooltip.length > 0

    HoverHandler { id: hover }
    ToolTip.visible: tooltipShown
    ToolTip.text: root.tooltip
}
