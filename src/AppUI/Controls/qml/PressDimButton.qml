// A button that only dims its label (the children) while pressed; the label is the hit area.
import QtQuick
import Vorela.AppUI.Controls

Item {
    id: root

    default property alias label: holder.data
    property string accessibleName
    readonly property bool pressed: tap.pressed
    signal clicked()

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height
    opacity: pressed ? 0.7 : 1
    Behavior on opacity {
        NumberAnimation { duration: 80; easing.type: Easing.Bezier; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1] }
    }

    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.onPressAction: root.clicked()

    Item {
        id: holder
        anchors.fill: parent
    }
    TapHandler {
        id: tap
        onTapped: root.clicked()
    }
}
