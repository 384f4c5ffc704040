// The floating picker: a search field and, 2 below it, the auto-detect entry and the matching
// languages with check boxes. Choosing keeps it open.
import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Vorela.DesignKit
import Vorela.SettingsPages

Column {
    id: root

    property SpokenLanguagesPicker picker
    property var selectedCodes: []
    property bool isAutoDetect: false
    property string hoveredCode: ""
    signal toggle(string code)
    signal selectAutoDetect()
    signal closeRequested()

    function fieldFrame() { return field.mapToItem(null, 0, 0, field.width, field.height) }
    function listFrame() { return list.mapToItem(null, 0, 0, list.width, list.height) }

    objectName: "spokenLanguagesPicker"
    width: 254
    spacing: 2

    T.TextField {
        id: field
        objectName: "spokenLanguagesSearch"
        width: 254
        height: 40
        leftPadding: 16
        rightPadding: 16
        text: root.picker.query
        onTextChanged: root.picker.query = text
        placeholderText: SettingsStrings.text("settings.general.spokenLanguagesSearchPlaceholder")
        placeholderTextColor: VRLColor.textTertiary
        color: VRLColor.textPrimary
        font: VRLTextStyle.size2Medium.font
        verticalAlignment: TextInput.AlignVCenter
        focus: true
        Accessible.role: Accessible.EditableText
        Accessible.name: placeholderText
        Keys.onEscapePressed: root.closeRequested()
        Component.onCompleted: forceActiveFocus()
        background: Rectangle {
            radius: 12
            color: VRLColor.surface_w_100
            border.width: 1
            border.color: VRLColor.commonElectricPrimary
        }
        // The placeholder of the template field.
        Text {
            anchors.fill: parent
            leftPadding: 16
            verticalAlignment: Text.AlignVCenter
            visible: field.text.length === 0
            text: field.placeholderText
            color: field.placeholderTextColor
            font: field.font
            Accessible.ignored: true
        }
    }

    Rectangle {
        id: list
        objectName: "spokenLanguagesList"
        width: 254
        height: root.picker.listHeight
        radius: 16
        color: VRLColor.surface_w_100
        border.width: 1
        border.color: VRLColor.borderPrimary
        clip: true

        Flickable {
            id: scroller
            anchors.fill: parent
            anchors.margins: 1
            contentHeight: rows.implicitHeight + 16
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            Column {
                id: rows
                x: 8
                y: 8
                width: scroller.width - 16
                spacing: 4

                PickerRow {
                    visible: root.picker.showsAutoDetect
                    identity: "__auto_detect__"
                    label: root.picker.autoDetectLabel
                    isSelected: root.isAutoDetect
                    onChosen: root.selectAutoDetect()
                }
                Repeater {
                    model: root.picker.options
                    delegate: PickerRow {
                        required property var modelData
                        identity: modelData.code
                        label: modelData.name
                        detail: modelData.nativeName
                        isSelected: root.selectedCodes.indexOf(modelData.code) >= 0
                        onChosen: root.toggle(modelData.code)
                    }
                }
                VRLText {
                    objectName: "spokenLanguagesEmpty"
                    visible: !root.picker.showsAutoDetect && root.picker.options.length === 0
                    width: parent.width
                    topPadding: 6
                    bottomPadding: 14
                    leftPadding: 8
                    rightPadding: 8
                    text: root.picker.emptyMessage
                    textFormat: Text.PlainText
                    textStyle: VRLTextStyle.size2Regular
                    color: VRLColor.textTertiary
                    wrapMode: Text.WordWrap
                }
            }
        }
        Rectangle {
            objectName: "spokenLanguagesListFade"
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.margins: 1
            height: 32
            visible: !root.picker.hasSearchText && !scroller.atYEnd
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.rgba(VRLColor.surface_w_100.r, VRLColor.surface_w_100.g, VRLColor.surface_w_100.b, 0) }
                GradientStop { position: 0.76; color: Qt.rgba(VRLColor.surface_w_100.r, VRLColor.surface_w_100.g, VRLColor.surface_w_100.b, 0.9) }
                GradientStop { position: 1; color: VRLColor.surface_w_100 }
            }
        }
    }

    component PickerRow: T.AbstractButton {
        id: row
        property string identity
        property string label
        property string detail
        property bool isSelected: false
        signal chosen()

        objectName: "spokenLanguagesRow." + identity
        width: parent ? parent.width : 238
        height: 36
        hoverEnabled: true
        // A click leaves the keys with the search field, whose Escape closes the picker.
        focusPolicy: Qt.TabFocus
        text: label
        Accessible.role: Accessible.CheckBox
        Accessible.name: label
        Accessible.checkable: true
        Accessible.checked: isSelected
        onHoveredChanged: {
            if (hovered)
                root.hoveredCode = identity
            else if (root.hoveredCode === identity)
                root.hoveredCode = ""
        }
        onClicked: chosen()
        background: Rectangle {
            radius: 8
            color: Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b,
                           root.hoveredCode === row.identity ? 0.09 : row.isSelected ? 0.05 : 0)
            Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.InOutQuad } }
        }
        contentItem: Item {
            Rectangle {
                id: box
                x: 8 + 1.333
                anchors.verticalCenter: parent.verticalCenter
                width: 13.333
                height: 13.333
                radius: 4
                color: row.isSelected ? VRLColor.textPrimary : "transparent"
                border.width: 0.5
                border.color: row.isSelected ? VRLColor.textPrimary : VRLColor.textTertiary
                Text {
                    anchors.centerIn: parent
                    visible: row.isSelected
                    text: "\u2713"
                    font.pixelSize: 9
                    font.bold: true
                    color: VRLColor.backgroundPrimary
                }
            }
            VRLText {
                id: labelText
                x: 8 + 16 + 6
                anchors.verticalCenter: parent.verticalCenter
                text: row.label
                textStyle: VRLTextStyle.size2Medium
                color: VRLColor.textPrimary
            }
            VRLText {
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                visible: row.detail.length > 0
                text: row.detail
                textStyle: VRLTextStyle.size2Regular
                color: VRLColor.textSecondary
            }
        }
    }
}
