// One field of the dictionary editor: a borderless line on the base surface with a hover tint and
// a border that turns to the accent while focused. Return calls `commit`; the owner's text is
// mirrored in, the user's typing goes out through `edited`.
import QtQuick
import QtQuick.Controls
import Vorela.DesignKit

Item {
    id: root

    property string placeholder
    property string text
    readonly property bool isFocused: field.activeFocus
    readonly property bool isHovering: hover.hovered
    readonly property alias input: field
    signal edited(string text)
    signal commit()

    implicitWidth: 120
    implicitHeight: 28

    onTextChanged: if (field.text !== text) field.text = text

    Rectangle {
        anchors.fill: parent
        radius: 7
        color: VRLColor.surface_w_100
    }
    Rectangle {
        anchors.fill: parent
        radius: 7
        color: VRLColor.textPrimary
        opacity: root.isHovering && !root.isFocused ? 0.06 : 0
        Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.InOutQuad } }
    }
    Rectangle {
        anchors.fill: parent
        radius: 7
        color: "transparent"
        border.width: 1
        border.color: root.isFocused ? VRLColor.commonElectricPrimary : VRLColor.borderPrimary
        Behavior on border.color { ColorAnimation { duration: 120; easing.type: Easing.InOutQuad } }
    }
    TextField {
        id: field
        objectName: root.objectName + ".input"
        anchors.fill: parent
        leftPadding: 8
        rightPadding: 8
        topPadding: 4
        bottomPadding: 4
        background: null
        font: VRLTextStyle.size2Regular.font
        color: VRLColor.textPrimary
        placeholderText: root.placeholder
        placeholderTextColor: VRLColor.textTertiary
        selectByMouse: true
        text: root.text
        Accessible.role: Accessible.EditableText
        Accessible.name: root.placeholder
        onTextEdited: root.edited(text)
        onAccepted: root.commit()
    }
    HoverHandler {
        id: hover
    }
}
