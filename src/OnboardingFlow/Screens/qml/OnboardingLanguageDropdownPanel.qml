// The languages under the open search field: automatic detection and every catalogue language
// that matches the query, each with its checkbox; a row chooses or removes its language and the
// panel stays open. Nothing matching says so; two or more chosen bring the confirm button.
import QtQuick
import Vorela.DesignKit
import Vorela.OnboardingFlow

Item {
    id: root

    property QtObject viewModel
    // "auto-detect" for the automatic row; owned by the screen, which keeps it across openings.
    property string hoveredCode: ""
    property bool isAtListBottom: false

    readonly property bool showsConfirm: viewModel ? viewModel.showsConfirmRow : false

    width: 340
    height: plate.height

    VRLGlow {
        anchors.fill: plate
        anchors.topMargin: 4
        anchors.bottomMargin: -4
        glowRadius: 6
        cornerRadius: 16 + glowRadius
        color: Qt.rgba(0, 0, 0, 0.09)
    }
    VRLGlow {
        anchors.fill: plate
        anchors.topMargin: 2
        anchors.bottomMargin: -2
        glowRadius: 8
        cornerRadius: 16 + glowRadius
        color: Qt.rgba(0, 0, 0, 0.05)
    }
    Rectangle {
        id: plate
        objectName: "panelPlate"
        width: 340
        height: list.height + (root.showsConfirm ? confirmRow.height : 0)
        radius: 16
        color: VRLColor.surface_0_100
        clip: true

        Flickable {
            id: list
            objectName: "languageList"
            width: parent.width
            height: root.viewModel ? root.viewModel.listHeight : 56
            contentHeight: rows.height
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            readonly property bool atBottom: contentY + height >= contentHeight - 1
            onAtBottomChanged: root.isAtListBottom = atBottom
            Component.onCompleted: root.isAtListBottom = atBottom

            Column {
                id: rows
                x: 8
                y: 8
                width: parent.width - 16
                spacing: 4
                // Padding of 8 all round; with the confirm row below, none at the bottom.
                height: implicitHeight + (root.showsConfirm ? 8 : 16)

                OnboardingLanguageRow {
                    objectName: "languageRow.auto-detect"
                    visible: root.viewModel ? root.viewModel.showsAutoDetectRow : false
                    width: rows.width
                    title: root.viewModel ? root.viewModel.autoDetectLabel : ""
                    isSelected: root.viewModel ? root.viewModel.isAutoDetectSelected : false
                    isHovered: root.hoveredCode === "auto-detect"
                    onHoverChanged: (inside) => root.setHovered("auto-detect", inside)
                    onClicked: root.viewModel.chooseAutoDetect()
                }
                Repeater {
                    model: root.viewModel ? root.viewModel.results : []
                    delegate: OnboardingLanguageRow {
                        required property var modelData
                        objectName: "languageRow." + modelData.code
                        width: rows.width
                        title: modelData.name
                        detail: modelData.nativeName
                        isSelected: modelData.selected
                        isHovered: root.hoveredCode === modelData.code
                        onHoverChanged: (inside) => root.setHovered(modelData.code, inside)
                        onClicked: root.viewModel.toggleLanguage(modelData.code)
                    }
                }
                Text {
                    objectName: "languageEmpty"
                    visible: root.viewModel ? root.viewModel.showsEmptyMessage : false
                    width: rows.width
                    topPadding: 6
                    bottomPadding: 14
                    leftPadding: 8
                    rightPadding: 8
                    wrapMode: Text.Wrap
                    text: root.viewModel ? OnboardingStrings.format("onboarding.languageSelection.empty",
                                                                    [root.viewModel.query]) : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    font.letterSpacing: -0.28
                    color: VRLColor.textTertiary
                }
            }
        }
        Rectangle {
            objectName: "listFade"
            visible: root.viewModel ? !root.viewModel.isSearching && !root.isAtListBottom : false
            anchors.bottom: list.bottom
            width: list.width
            height: 32
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.rgba(VRLColor.surface_0_100.r, VRLColor.surface_0_100.g, VRLColor.surface_0_100.b, 0) }
                GradientStop { position: 0.76; color: Qt.rgba(VRLColor.surface_0_100.r, VRLColor.surface_0_100.g, VRLColor.surface_0_100.b, 0.9) }
                GradientStop { position: 1; color: VRLColor.surface_0_100 }
            }
        }
        Item {
            id: confirmRow
            visible: root.showsConfirm
            y: list.height
            width: parent.width
            height: 4 + 32 + 8

            OnboardingPlainButton {
                objectName: "languageConfirm"
                anchors.right: parent.right
                anchors.rightMargin: 12
                y: 4
                height: 32
                text: root.viewModel ? OnboardingStrings.format("onboarding.languageSelection.confirm",
                                                                [String(root.viewModel.knownSelectedCount)]) : ""
                onClicked: root.viewModel.confirmDropdown()
                contentItem: Rectangle {
                    implicitWidth: confirmText.implicitWidth + 24
                    implicitHeight: 32
                    radius: 16
                    color: VRLColor.commonElectricPrimary
                    Text {
                        id: confirmText
                        anchors.centerIn: parent
                        text: parent.parent.text
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        font.weight: Font.Medium
                        font.letterSpacing: -0.28
                        color: VRLColor.commonAlwaysWhite
                    }
                }
            }
        }
    }

    function setHovered(code, inside) {
        if (inside)
            root.hoveredCode = code
        else if (root.hoveredCode === code)
            root.hoveredCode = ""
    }
}
