// The capsule search field of the dictionary page's header: a magnifying glass, the text and,
// while there is text, a clear button. A click anywhere on the capsule focuses the text.
import QtQuick
import QtQuick.Controls
import Vorela.DesignKit
import Vorela.DictationFlow

Item {
    id: root

    property string text
    readonly property bool isFocused: field.activeFocus
    readonly property bool isHovering: hover.hovered
    readonly property alias input: field
    signal edited(string text)

    objectName: "dictation.dictionary.search"
    implicitWidth: 180
    implicitHeight: 32

    onTextChanged: if (field.text !== text) field.text = text

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: VRLColor.surface_w_100
    }
    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: VRLColor.textPrimary
        opacity: root.isHovering && !root.isFocused ? 0.06 : 0
        Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.InOutQuad } }
    }
    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: "transparent"
        border.width: 1
        border.color: VRLColor.commonElectricPrimary
        opacity: root.isFocused ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.InOutQuad } }
    }
    TapHandler {
        onTapped: field.forceActiveFocus()
    }
    HoverHandler {
        id: hover
    }
    Row {
        x: 12
        width: parent.width - 24
        height: parent.height
        spacing: 6
        VRLSymbol {
            id: glass
            anchors.verticalCenter: parent.verticalCenter
            name: "magnifyingglass"
            font.pixelSize: 12
            font.weight: Font.Medium
            color: VRLColor.textSecondary
        }
        TextField {
            id: field
            objectName: "dictation.dictionary.search.input"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - glass.width - parent.spacing - (clear.visible ? clear.width + parent.spacing : 0)
            padding: 0
            background: null
            font: VRLTextStyle.size2Medium.font
            color: VRLColor.textPrimary
            placeholderText: DictionaryText.text("dictation.dictionary.search.placeholder")
            placeholderTextColor: VRLColor.textTertiary
            selectByMouse: true
            text: root.text
            Accessible.role: Accessible.EditableText
            Accessible.name: placeholderText
            onTextEdited: {
                root.edited(text)
                // The owner may keep less than was typed.
                if (text !== root.text)
                    text = root.text
            }
        }
        AbstractButton {
            id: clear
            objectName: "dictation.dictionary.search.clear"
            anchors.verticalCenter: parent.verticalCenter
            visible: root.text.length > 0
            implicitWidth: 16
            implicitHeight: 16
            focusPolicy: Qt.NoFocus
            Accessible.role: Accessible.Button
            Accessible.name: DictionaryText.text("dictation.dictionary.search.accessibility.clear")
            // Qt 6.4's buttons take no Press from a screen reader.
            Accessible.onPressAction: if (clear.enabled) clear.clicked()
            contentItem: VRLSymbol {
                name: "xmark.circle.fill"
                font.pixelSize: 12
                color: VRLColor.textTertiary
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: root.edited("")
        }
    }
}
