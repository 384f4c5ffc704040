// The dictation languages: a combo that summarises the choice and opens into a search field
// over the dropdown panel, the chosen languages as removable chips, continue at the foot; on the
// right a column of language names drifting upward beside the character. A press outside the
// open combo and panel closes the dropdown and still reaches what it hit.
import QtQuick
import Vorela.AppUI
import Vorela.DesignKit
import Vorela.OnboardingFlow

OnboardingScreen {
    id: root

    property QtObject viewModel
    property QtObject nodeView

    readonly property bool dropdownOpen: viewModel ? viewModel.isDropdownOpen : false
    property string hoveredCode: ""
    property bool isAtListBottom: false
    property string hoveredChipCode: ""

    objectName: "onboarding.languageSelection"

    function closeDropdown() {
        if (root.viewModel)
            root.viewModel.closeDropdown()
    }
    function sceneRect(item) {
        return item.mapToItem(null, 0, 0, item.width, item.height)
    }

    Component.onDestruction: {
        pressWatch.active = false
        root.closeDropdown()
    }

    WindowPressWatch {
        id: pressWatch
        window: root.Window.window
        active: root.dropdownOpen
        onPressed: (point) => {
            const panelRect = panel.visible ? root.sceneRect(panel) : Qt.rect(0, 0, 0, 0)
            if (isOutside(point, root.sceneRect(combo), panelRect))
                root.closeDropdown()
        }
    }

    OnboardingTwoPaneLayout {
        anchors.fill: parent
        leftWidth: 388

        content: Column {
            width: 340
            spacing: 32

            Item {
                objectName: "topBar"
                width: parent.width
                height: 20
                OnboardingTopNavButton {
                    objectName: "backButton"
                    visible: root.nodeView ? root.nodeView.hasBack : false
                    anchors.verticalCenter: parent.verticalCenter
                    titleKey: "onboarding.footer.back"
                    leadingArrow: true
                    onClicked: root.nodeView.back()
                }
            }
            Column {
                width: parent.width
                spacing: 12
                Text {
                    objectName: "title"
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: OnboardingStrings.text("onboarding.languageSelection.title")
                    textFormat: Text.PlainText
                    font.pixelSize: 32
                    font.weight: Font.Medium
                    font.letterSpacing: -0.64
                    color: VRLColor.textPrimary
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    objectName: "subtitle"
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: OnboardingStrings.text("onboarding.languageSelection.subtitle")
                    textFormat: Text.PlainText
                    font.pixelSize: 16
                    font.weight: Font.Medium
                    font.letterSpacing: -0.32
                    color: VRLColor.textSecondary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            Column {
                id: combo
                objectName: "languageCombo"
                width: 340
                spacing: 8
                z: 10

                OnboardingPlainButton {
                    id: trigger
                    objectName: "languageTrigger"
                    visible: !root.dropdownOpen
                    width: 340
                    height: 44
                    enabled: root.viewModel ? root.viewModel.isSelectionReady && !root.viewModel.isSavingSelection
                                            : false
                    text: OnboardingStrings.text("onboarding.languageSelection.trigger.accessibility")
                    Accessible.description: summary.text
                    onClicked: root.viewModel.openDropdown()

                    contentItem: Rectangle {
                        radius: 12
                        color: VRLColor.surface_0_100
                        Text {
                            id: summary
                            objectName: "summary"
                            anchors.left: parent.left
                            anchors.leftMargin: 16
                            anchors.right: chevron.left
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            elide: Text.ElideRight
                            text: root.viewModel ? root.viewModel.selectionSummary : ""
                            textFormat: Text.PlainText
                            font.pixelSize: 16
                            font.weight: Font.Medium
                            font.letterSpacing: -0.32
                            color: VRLColor.textSecondary
                        }
                        VRLSymbol {
                            id: chevron
                            anchors.right: parent.right
                            anchors.rightMargin: 16
                            anchors.verticalCenter: parent.verticalCenter
                            name: "chevron.down"
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                            color: VRLColor.textPrimary
                        }
                    }
                }
                Rectangle {
                    objectName: "languageSearch"
                    visible: root.dropdownOpen
                    width: 340
                    height: 44
                    radius: 12
                    color: VRLColor.surface_0_100
                    border.width: 1
                    border.color: VRLColor.borderSecondary

                    TextInput {
                        id: search
                        objectName: "languageSearchField"
                        anchors.fill: parent
                        anchors.leftMargin: 16
                        anchors.rightMargin: 16
                        verticalAlignment: TextInput.AlignVCenter
                        clip: true
                        font.pixelSize: 16
                        font.weight: Font.Medium
                        font.letterSpacing: -0.32
                        color: VRLColor.textPrimary
                        selectByMouse: true
                        text: root.viewModel ? root.viewModel.query : ""
                        onTextEdited: root.viewModel.query = text
                        Keys.onEscapePressed: root.closeDropdown()
                        Accessible.role: Accessible.EditableText
                        Accessible.name: OnboardingStrings.text("onboarding.languageSelection.search.placeholder")

                        Text {
                            objectName: "searchPlaceholder"
                            anchors.fill: parent
                            verticalAlignment: Text.AlignVCenter
                            visible: search.text.length === 0
                            text: OnboardingStrings.text("onboarding.languageSelection.search.placeholder")
                            textFormat: Text.PlainText
                            font: search.font
                            color: VRLColor.textTertiary
                        }
                    }
                    onVisibleChanged: if (visible) search.forceActiveFocus()
                    // Above the chips, 2 points below the field.
                    z: 1

                    OnboardingLanguageDropdownPanel {
                        id: panel
                        objectName: "languagePanel"
                        y: 46
                        viewModel: root.viewModel
                        hoveredCode: root.hoveredCode
                        isAtListBottom: root.isAtListBottom
                        onHoveredCodeChanged: root.hoveredCode = hoveredCode
                        onIsAtListBottomChanged: root.isAtListBottom = isAtListBottom
                    }
                }
                Flickable {
                    objectName: "chipsArea"
                    width: 340
                    height: Math.min(Math.max(chips.height, 0), 212)
                    contentHeight: chips.height
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds

                    FlowLayout {
                        id: chips
                        width: 340
                        spacing: 8
                        lineSpacing: 8

                        Repeater {
                            model: root.viewModel ? root.viewModel.selectedOptions : []
                            delegate: Rectangle {
                                id: chip
                                required property var modelData
                                objectName: "languageChip." + modelData.code
                                implicitWidth: chipRow.implicitWidth + 20
                                implicitHeight: 40
                                width: implicitWidth
                                height: implicitHeight
                                radius: 12
                                color: VRLColor.surface_0_100

                                Row {
                                    id: chipRow
                                    x: 12
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: 4
                                    Text {
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: chip.modelData.name
                                        textFormat: Text.PlainText
                                        font.pixelSize: 16
                                        font.weight: Font.Medium
                                        font.letterSpacing: -0.32
                                        color: VRLColor.textPrimary
                                    }
                                    OnboardingPlainButton {
                                        id: remove
                                        objectName: "chipRemove." + chip.modelData.code
                                        width: 24
                                        height: 24
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: OnboardingStrings.format("onboarding.languageSelection.remove.accessibility",
                                                                       [chip.modelData.name])
                                        onHoveredChanged: {
                                            if (hovered)
                                                root.hoveredChipCode = chip.modelData.code
                                            else if (root.hoveredChipCode === chip.modelData.code)
                                                root.hoveredChipCode = ""
                                        }
                                        onClicked: root.viewModel.toggleLanguage(chip.modelData.code)
                                        contentItem: Item {
                                            VRLSymbol {
                                                anchors.centerIn: parent
                                                name: "xmark"
                                                font.pixelSize: 10
                                                font.weight: Font.DemiBold
                                                color: root.hoveredChipCode === chip.modelData.code
                                                       ? VRLColor.textPrimary : VRLColor.textSecondary
                                                Behavior on color {
                                                    ColorAnimation { duration: 120; easing.type: Easing.InOutQuad }
                                                }
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        footer: Row {
            objectName: "footerRow"
            width: 340
            layoutDirection: Qt.RightToLeft
            opacity: root.dropdownOpen ? 0.5 : 1
            Behavior on opacity {
                NumberAnimation { duration: 120; easing.type: Easing.InOutQuad }
            }
            OnboardingNextButton {
                objectName: "nextButton"
                titleKey: "onboarding.footer.next"
                isEnabled: root.viewModel ? !root.viewModel.isSavingSelection : false
                onClicked: root.viewModel.saveAndContinue()
            }
        }

        rightContent: Item {
            objectName: "languageArt"
            width: 450
            height: 440
            Accessible.ignored: true

            Item {
                id: names
                objectName: "nameColumn"
                width: 140
                height: 440
                clip: true
                // The names fade out at both ends; without shaders the pane's own colour covers
                // them the same way (the pane is one colour behind them).
                layer.enabled: VRLGraphics.shaderEffects
                layer.effect: VRLOpacityMask {
                    maskSource: Rectangle {
                        width: names.width
                        height: names.height
                        gradient: Gradient {
                            GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0) }
                            GradientStop { position: 0.18; color: Qt.rgba(0, 0, 0, 0.12) }
                            GradientStop { position: 0.36; color: Qt.rgba(0, 0, 0, 0.55) }
                            GradientStop { position: 0.48; color: "black" }
                            GradientStop { position: 0.52; color: "black" }
                            GradientStop { position: 0.64; color: Qt.rgba(0, 0, 0, 0.55) }
                            GradientStop { position: 0.82; color: Qt.rgba(0, 0, 0, 0.12) }
                            GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0) }
                        }
                    }
                }

                Rectangle {
                    id: paneFade
                    readonly property color pane: VRLColor.surface_0_100
                    function covering(shown) { return Qt.rgba(pane.r, pane.g, pane.b, pane.a * (1 - shown)) }
                    visible: !VRLGraphics.shaderEffects
                    z: 1
                    anchors.fill: parent
                    gradient: Gradient {
                        GradientStop { position: 0; color: paneFade.covering(0) }
                        GradientStop { position: 0.18; color: paneFade.covering(0.12) }
                        GradientStop { position: 0.36; color: paneFade.covering(0.55) }
                        GradientStop { position: 0.48; color: paneFade.covering(1) }
                        GradientStop { position: 0.52; color: paneFade.covering(1) }
                        GradientStop { position: 0.64; color: paneFade.covering(0.55) }
                        GradientStop { position: 0.82; color: paneFade.covering(0.12) }
                        GradientStop { position: 1; color: paneFade.covering(0) }
                    }
                }

                Column {
                    id: nameStack
                    objectName: "nameStack"
                    // Seconds since 2001-01-01 UTC, the reference the drift is counted from.
                    property real time: 0
                    width: 140
                    spacing: 10
                    y: VRLAppearance.reduceMotion ? 0 : -((time % 38) / 38) * 450

                    Repeater {
                        model: 18
                        delegate: Rectangle {
                            required property int index
                            readonly property string name: ["Japanese", "French", "Italian", "Spanish", "English",
                                                            "Portuguese", "Dutch", "German", "Russian"][index % 9]
                            objectName: Math.floor(index / 9) + "-" + name
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: pillText.implicitWidth + 32
                            height: 40
                            radius: 12
                            color: VRLColor.surface_w_80
                            Text {
                                id: pillText
                                anchors.centerIn: parent
                                text: parent.name
                                textFormat: Text.PlainText
                                font.pixelSize: 18
                                font.weight: Font.DemiBold
                                font.letterSpacing: -0.36
                                color: VRLColor.textPrimary
                            }
                        }
                    }
                }
                FrameAnimation {
                    running: !VRLAppearance.reduceMotion && root.visible
                    onTriggered: nameStack.time = Date.now() / 1000 - 978307200
                }
            }
            Image {
                objectName: "languageCharacter"
                x: 143.56
                y: 111
                width: 306.44
                height: 329
                source: OnboardingScreenImages.url("onboarding_language_character")
                sourceSize.width: 306
                fillMode: Image.PreserveAspectFit
                verticalAlignment: Image.AlignTop
            }
        }
    }
}
