// The row in which the user picks the languages dictation expects: chips capped at two lines
// with a badge for the hidden ones, and an add button that opens the searchable picker where it
// stands. A press outside the open picker closes it and still reaches its target.
import QtQuick
import QtQuick.Templates as T
import Vorela.AppUI
import Vorela.DesignKit
import Vorela.SettingsPages

Item {
    id: root

    property var selectedCodes: []
    property bool isAutoDetect: false
    property bool isPickerOpen: false
    signal toggle(string code)
    signal selectAutoDetect()

    property int overflowCount: 0
    property bool areChipsExpanded: false
    property string hoveredChipCode: ""
    property point pickerOrigin: Qt.point(0, 0)
    readonly property var selectedOptions: languagePicker.selectedOptions(selectedCodes)
    readonly property bool dark: VRLAppearance.dark

    objectName: "spokenLanguagesRow"
    width: parent ? parent.width : implicitWidth
    implicitWidth: 480
    implicitHeight: Math.max(textColumn.implicitHeight, flow.implicitHeight) + 24
    z: isPickerOpen ? 1 : 0

    function updatePickerOrigin() {
        const frame = addButton.mapToItem(root, 0, 0)
        pickerOrigin = Qt.point(languagePicker.pickerX(frame.x, root.width - 24) + 12, frame.y)
    }
    onIsPickerOpenChanged: if (!isPickerOpen) languagePicker.query = ""
    Component.onDestruction: isPickerOpen = false

    SpokenLanguagesPicker { id: languagePicker }

    WindowPressWatch {
        id: pressWatch
        window: root.Window.window
        active: root.isPickerOpen
        onPressed: point => {
            if (!panelLoader.item)
                return
            const field = panelLoader.item.fieldFrame()
            const list = panelLoader.item.listFrame()
            if (pressWatch.isOutside(point, field, list))
                root.isPickerOpen = false
        }
    }

    Column {
        id: textColumn
        x: 12
        width: Math.min(Math.max(titleText.implicitWidth, descriptionText.implicitWidth), root.width * 0.4)
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        VRLText {
            id: titleText
            width: parent.width
            text: SettingsStrings.text("settings.general.spokenLanguages")
            textStyle: VRLTextStyle.size2Medium
            color: VRLColor.textPrimary
            wrapMode: Text.WordWrap
        }
        VRLText {
            id: descriptionText
            width: parent.width
            text: SettingsStrings.text("settings.general.spokenLanguagesDescription")
            textStyle: VRLTextStyle.size1Medium
            color: VRLColor.textSecondary
            wrapMode: Text.WordWrap
        }
    }

    CappedFlowLayout {
        id: flow
        objectName: "spokenLanguagesChips"
        x: textColumn.x + textColumn.width + 24
        y: 12
        width: root.width - x - 12
        spacing: 8
        lineSpacing: 8
        alignment: 2
        fillsAvailableWidth: true
        maxLines: root.areChipsExpanded ? 0 : 2
        pinnedTrailingCount: 2
        hasOverflowIndicator: !root.areChipsExpanded
        onOverflowCountChanged: count => { if (root.overflowCount !== count) root.overflowCount = count }

        Rectangle {
            objectName: "spokenLanguagesAutoDetectChip"
            visible: root.isAutoDetect
            implicitWidth: autoLabel.implicitWidth + 12
            implicitHeight: 24
            radius: 6
            color: SettingsFills.chipFill(root.dark)
            Accessible.role: Accessible.StaticText
            Accessible.name: autoLabel.text
            VRLText {
                id: autoLabel
                anchors.centerIn: parent
                text: languagePicker.autoDetectLabel
                textStyle: VRLTextStyle.size2Medium
                color: VRLColor.textPrimary
            }
        }
        Repeater {
            model: root.selectedOptions
            delegate: Rectangle {
                id: chip
                required property var modelData
                required property int index
                objectName: "spokenLanguageChip." + modelData.code
                implicitWidth: chipRow.implicitWidth + 10
                implicitHeight: 24
                radius: 6
                color: SettingsFills.chipFill(root.dark)
                Accessible.role: Accessible.StaticText
                Accessible.name: modelData.name
                Accessible.ignored: index >= root.selectedOptions.length - root.overflowCount
                Row {
                    id: chipRow
                    x: 6
                    anchors.verticalCenter: parent.verticalCenter
                    VRLText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: chip.modelData.name
                        textFormat: Text.PlainText
                        textStyle: VRLTextStyle.size2Medium
                        color: VRLColor.textPrimary
                    }
                    T.AbstractButton {
                        id: removeButton
                        objectName: "remove"
                        width: 16
                        height: 16
                        hoverEnabled: true
                        Accessible.role: Accessible.Button
                        Accessible.name: SettingsStrings.format("settings.general.spokenLanguagesRemove %@", [chip.modelData.name])
                        onHoveredChanged: {
                            if (hovered)
                                root.hoveredChipCode = chip.modelData.code
                            else if (root.hoveredChipCode === chip.modelData.code)
                                root.hoveredChipCode = ""
                        }
                        onClicked: root.toggle(chip.modelData.code)
                        contentItem: Text {
                            text: "\u2715"
                            font.pixelSize: 9
                            font.weight: Font.DemiBold
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            color: root.hoveredChipCode === chip.modelData.code ? VRLColor.textPrimary : VRLColor.textSecondary
                            Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.InOutQuad } }
                        }
                    }
                }
            }
        }
        T.AbstractButton {
            id: badge
            objectName: "spokenLanguagesOverflowBadge"
            hoverEnabled: true
            implicitWidth: Math.max(36, badgeText.implicitWidth + 12)
            implicitHeight: 24
            opacity: root.areChipsExpanded || root.overflowCount > 0 ? 1 : 0
            text: root.areChipsExpanded ? SettingsStrings.text("settings.general.spokenLanguagesShowLess") : "+" + root.overflowCount
            Accessible.role: Accessible.Button
            Accessible.ignored: !root.areChipsExpanded && root.overflowCount === 0
            Accessible.name: root.areChipsExpanded ? SettingsStrings.text("settings.general.spokenLanguagesShowFewer")
                                                   : SettingsStrings.format("settings.general.spokenLanguagesShowAll %lld", [String(root.overflowCount)])
            onClicked: root.areChipsExpanded = !root.areChipsExpanded
            background: Rectangle { radius: 6; color: SettingsFills.chipFill(root.dark) }
            contentItem: VRLText {
                id: badgeText
                text: badge.text
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                textStyle: VRLTextStyle.size2Medium
                color: badge.hovered ? VRLColor.textPrimary : VRLColor.textSecondary
            }
        }
        T.AbstractButton {
            id: addButton
            objectName: "spokenLanguagesAdd"
            hoverEnabled: true
            implicitWidth: addRow.implicitWidth + 12
            implicitHeight: 24
            opacity: root.isPickerOpen ? 0 : 1
            enabled: !root.isPickerOpen
            text: SettingsStrings.text("settings.general.spokenLanguagesAdd")
            Accessible.role: Accessible.Button
            Accessible.name: text
            Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.InOutQuad } }
            onClicked: {
                root.updatePickerOrigin()
                root.isPickerOpen = true
            }
            background: Rectangle {
                radius: 6
                color: SettingsFills.addButtonFill(root.dark, addButton.hovered)
                border.width: 0.5
                border.color: VRLColor.borderPrimary
            }
            contentItem: Item {
                Row {
                    id: addRow
                    anchors.centerIn: parent
                    spacing: 6
                    Text { text: "+"; font.pixelSize: 11; font.weight: Font.DemiBold; color: VRLColor.textPrimary; anchors.verticalCenter: parent.verticalCenter }
                    VRLText { text: addButton.text; textStyle: VRLTextStyle.size2Medium; color: VRLColor.textPrimary }
                }
            }
        }
    }

    Loader {
        id: panelLoader
        active: root.isPickerOpen
        x: root.pickerOrigin.x
        y: root.pickerOrigin.y
        width: 254
        sourceComponent: SpokenLanguagesPickerPanel {
            picker: languagePicker
            selectedCodes: root.selectedCodes
            isAutoDetect: root.isAutoDetect
            onToggle: code => root.toggle(code)
            onSelectAutoDetect: root.selectAutoDetect()
            onCloseRequested: root.isPickerOpen = false
        }
    }
}
