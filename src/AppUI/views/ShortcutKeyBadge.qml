// One key cap of a shortcut: brand blue while its key is held (`activeModifierKeys`), clear over
// a hovered container, a faint plate otherwise.
import QtQuick
import Vorela.AppUI
import Vorela.DesignKit

Rectangle {
    id: root

    property string key
    property var activeModifierKeys: []
    property bool containerHovered: false
    readonly property bool active: activeModifierKeys.indexOf(key) >= 0
    readonly property string accessibilityName: AppUIViews.keyAccessibilityName(key)

    implicitWidth: Math.max(24, label.implicitWidth + 8)
    implicitHeight: Math.max(24, label.implicitHeight)
    radius: 6
    color: active ? AppUIViews.brandBlue
         : containerHovered ? "transparent"
         : Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, 0.05)
    Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1] } }
    Accessible.role: Accessible.StaticText
    Accessible.name: accessibilityName

    Text {
        id: label
        anchors.centerIn: parent
        text: root.key
        textFormat: Text.PlainText
        font.pixelSize: 14
        font.weight: Font.Medium
        color: root.active ? "white" : VRLColor.textPrimary
    }
}
