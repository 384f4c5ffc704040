// The four looks of the tray item as a two-by-two grid of live miniatures, one selected.
import QtQuick
import QtQuick.Templates as T
import Vorela.DesignKit
import Vorela.SettingsPages

Item {
    id: root

    property var viewModel
    readonly property bool integrationEnabled: viewModel ? viewModel.menuBarIntegrationEnabled : false
    readonly property var captionKeys: ["settings.general.menuBarDisplay.iconOnly",
        "settings.general.menuBarDisplay.iconAndPlay", "settings.general.menuBarDisplay.iconPlayAndSpeed",
        "settings.general.menuBarDisplay.iconPlayAndWPM"]

    width: parent ? parent.width : implicitWidth
    implicitHeight: grid.implicitHeight + 12
    enabled: integrationEnabled
    opacity: integrationEnabled ? 1.0 : 0.45

    Grid {
        id: grid
        objectName: "menuBarDisplayGrid"
        x: 12
        width: root.width - 24
        columns: 2
        columnSpacing: 8
        rowSpacing: 8

        Repeater {
            model: 4
            delegate: T.AbstractButton {
                id: option
                required property int index
                readonly property bool isSelected: root.viewModel && root.viewModel.selectedMenuBarDisplayOption === index
                readonly property bool activeHover: hovered && enabled

                objectName: "menuBarDisplayOption" + index
                width: (grid.width - grid.columnSpacing) / 2
                implicitHeight: Math.max(44, body.implicitHeight + 16)
                hoverEnabled: true
                text: SettingsStrings.text(root.captionKeys[index])
                Accessible.role: Accessible.RadioButton
                Accessible.name: text
                Accessible.checkable: true
                Accessible.checked: isSelected
                Accessible.selected: isSelected
                onClicked: root.viewModel.selectMenuBarDisplayOptionValue(index)

                background: Rectangle {
                    radius: 15
                    color: SettingsFills.optionFill(VRLAppearance.dark, option.isSelected, option.activeHover,
                                                    VRLColor.commonElectricAccentBackground)
                    border.width: option.isSelected ? 1 : 0
                    border.color: VRLColor.commonElectricPrimary
                    Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.InOutQuad } }
                }
                contentItem: Item {
                    id: body
                    implicitHeight: column.implicitHeight
                    Column {
                        id: column
                        x: 8
                        y: 8
                        width: parent.width - 16
                        spacing: 4
                        Item {
                            width: parent.width
                            height: Math.max(preview.height, indicator.height)
                            MenuBarStatusItemPreview {
                                id: preview
                                preview: root.viewModel ? root.viewModel.menuBarPreviews[option.index] : ({})
                            }
                            Rectangle {
                                id: indicator
                                objectName: "selectionIndicator"
                                anchors.right: parent.right
                                width: 19.2
                                height: 19.2
                                radius: width / 2
                                color: option.isSelected ? VRLColor.commonElectricPrimary : "transparent"
                                border.width: 1.8
                                border.color: option.isSelected ? VRLColor.commonElectricPrimary : VRLColor.borderPrimary
                                Accessible.ignored: true
                                Text {
                                    anchors.centerIn: parent
                                    visible: option.isSelected
                                    text: "\u2713"
                                    font.pixelSize: 10
                                    font.bold: true
                                    color: VRLColor.commonAlwaysWhite
                                }
                            }
                        }
                        VRLText {
                            width: parent.width
                            text: option.text
                            textStyle: VRLTextStyle.size1Medium
                            color: VRLColor.textSecondary
                            wrapMode: Text.WordWrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                        }
                    }
                }
            }
        }
    }
}
