// The suggestion card: an optional custom instruction bar above the card proper, which has the
// mode tabs and controls, a divider, the title row, the text area and the action buttons.
// Everything it shows comes from the model and every action goes to the model's callbacks; it
// writes only the instruction text. It takes no keyboard focus, except that a click into the
// instruction field asks for the keyboard (keyboardWanted) and submit, Escape or Back give it
// back (keyboardDone); the panel does the asking.
import QtQuick
import QtQuick.Controls
import Vorela.DesignKit
import Vorela.GrammarPolish

Item {
    id: root

    required property GrammarPolishOverlayViewModel model
    signal keyboardWanted()
    signal keyboardDone()

    readonly property var instructionExamples: [
        "make it persuasive", "format into bullets", "make it warmer", "sound more confident",
        "make it concise", "make it more direct", "make it professional", "soften the tone",
        "add next steps", "turn into action items", "make it friendly", "make it formal",
        "write as a Slack message", "summarize this", "make it clearer"
    ]
    readonly property var skeletonPatterns: [
        [124, 72, 148, 54, 86], [88, 132, 64, 118, 76], [154, 78, 112, 66], [72, 160, 84, 124],
        [116, 96, 138, 58]
    ]
    readonly property bool errorBlocksRetry: model.hasError && !model.errorAllowsRetry
    readonly property int translateMode: 3
    // Which body the text area shows.
    readonly property string body: model.hasError ? "error" : (model.isLoading ? "loading"
        : (model.isNoChange ? "noChange" : (model.selectedMode === translateMode ? "plain" : "diff")))
    readonly property bool measures: body === "noChange" || body === "plain" || body === "diff"

    implicitWidth: 550
    implicitHeight: model.preferredCardSize.height
    width: 550
    // Without a compositing manager the window is only these.
    property list<Item> formParts: [barPlate, cardPlate]
    VRLAccessibility.branch: "grammar.polish"

    Column {
        id: stack
        width: 550
        spacing: 6

        // Custom instruction bar.
        Item {
            id: bar
            width: 550
            height: 46
            visible: root.model.isCustomInstructionVisible || barOut.running
            opacity: root.model.isCustomInstructionVisible ? 1 : 0
            transform: Translate { y: root.model.isCustomInstructionVisible ? 0 : -bar.height }
            Behavior on opacity { NumberAnimation { id: barOut; easing: VRLSpring.card; duration: VRLSpring.cardDuration } }

            Rectangle {
                id: barPlate
                VRLAccessibility.leaf: "customInstruction"
                anchors.fill: parent
                radius: 24
                color: VRLColor.surface_w_100
                border.width: 1
                border.color: VRLColor.borderPrimary
                Accessible.role: Accessible.Grouping
                Accessible.name: qsTr("Custom instruction")
            }
            GrammarPolishIconButton {
                id: back
                VRLAccessibility.leaf: "customInstruction.back"
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                symbol: "arrow.left"
                text: qsTr("Back")
                onClicked: {
                    root.model.customInstructionClosed()
                    root.keyboardDone()
                }
            }
            Item {
                id: input
                anchors.left: back.right
                anchors.leftMargin: 8
                anchors.right: send.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                height: 24
                GrammarPolishAnimatedPlaceholder {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: bar.visible && root.model.customInstructionText.length === 0
                    examples: root.instructionExamples
                }
                TextInput {
                    id: field
                    VRLAccessibility.leaf: "customInstruction.field"
                    anchors.fill: parent
                    verticalAlignment: TextInput.AlignVCenter
                    clip: true
                    text: root.model.customInstructionText
                    onTextEdited: root.model.customInstructionText = text
                    font.pixelSize: 14
                    font.weight: Font.Medium
                    color: VRLColor.textPrimary
                    selectionColor: VRLColor.commonElectricPrimary
                    selectByMouse: true
                    Accessible.role: Accessible.EditableText
                    Accessible.name: qsTr("Instruction")
                    Keys.onEscapePressed: root.keyboardDone()
                    onAccepted: {
                        if (!root.model.canSubmitCustomInstruction)
                            return
                        root.model.submitCustomInstruction()
                        root.keyboardDone()
                    }
                    // Keys reach the field only once its window took the keyboard.
                    readonly property bool keyboardIn: activeFocus && root.Window.active
                    onKeyboardInChanged: if (keyboardIn) root.model.customInstructionFocusGained()
                }
                MouseArea {
                    anchors.fill: field
                    onPressed: (mouse) => {
                        root.keyboardWanted()
                        field.forceActiveFocus()
                        mouse.accepted = false
                    }
                }
            }
            Item {
                id: send
                anchors.right: parent.right
                anchors.rightMargin: 9
                anchors.verticalCenter: parent.verticalCenter
                width: 28
                height: 28
                GrammarPolishCapsuleButton {
                    VRLAccessibility.leaf: "customInstruction.send"
                    anchors.centerIn: parent
                    iconOnly: true
                    symbol: "arrow.up"
                    symbolBold: true
                    text: qsTr("Send")
                    enabled: root.model.canSubmitCustomInstruction
                    onClicked: {
                        root.model.submitCustomInstruction()
                        root.keyboardDone()
                    }
                }
            }
            Connections {
                target: root.model
                function onIsCustomInstructionVisibleChanged() {
                    if (root.model.isCustomInstructionVisible)
                        Qt.callLater(() => field.forceActiveFocus())
                }
            }
        }

        // The card proper.
        Item {
            id: card
            width: 550
            height: root.model.preferredCardSize.height - (root.model.isCustomInstructionVisible ? 52 : 0)
            Behavior on y { NumberAnimation { easing: VRLSpring.card; duration: VRLSpring.cardDuration } }

            Rectangle {
                id: cardPlate
                VRLAccessibility.leaf: "popover"
                anchors.fill: parent
                radius: 20
                color: VRLColor.surface_w_100
                border.width: 1
                border.color: VRLColor.borderPrimary
                Accessible.role: Accessible.Dialog
                Accessible.name: root.model.header
            }

            // Header: tabs, then power and logo.
            Item {
                id: header
                x: 0
                y: 0
                width: 550
                height: 40
                Row {
                    x: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    Repeater {
                        // Friendly has no tab.
                        model: [0, 1, 2, 3]
                        GrammarPolishModeTab {
                            required property int modelData
                            VRLAccessibility.leaf: "mode." + ["improve", "rephrase", "shorten", "translate"][modelData]
                            text: root.model.modeTitle(modelData)
                            selected: root.model.selectedMode === modelData
                            enabled: !root.errorBlocksRetry
                            onClicked: root.model.modeTapped(modelData)
                        }
                    }
                }
                Row {
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    GrammarPolishPowerButton {
                        VRLAccessibility.leaf: "disableMenu"
                        onClicked: root.model.powerButtonTapped()
                    }
                    AbstractButton {
                        VRLAccessibility.leaf: "logo"
                        width: 24
                        height: 24
                        focusPolicy: Qt.NoFocus
                        text: qsTr("Open Vorela")
                        Accessible.role: Accessible.Button
                        Accessible.name: text
                        onClicked: root.model.logoTapped()
                        background: Item {}
                        contentItem: Item {
                            GrammarPolishTintedImage {
                                objectName: "logoImage"
                                anchors.centerIn: parent
                                width: 20
                                height: 12
                                source: "qrc:/qt-project.org/imports/Vorela/GrammarPolish/assets/icon.vorela.vector.20x16.svg"
                                sourceSize: Qt.size(20, 16)
                                color: VRLColor.commonElectricAccent
                            }
                        }
                    }
                }
            }
            Rectangle {
                id: divider
                y: header.height
                width: 550
                height: 1
                color: VRLColor.borderPrimary
            }

            // Body: the accent bar and the content column.
            Item {
                id: bodyArea
                x: 12
                y: divider.y + 1 + 12
                width: 550 - 24
                height: card.height - y - 12
                Rectangle {
                    width: 2
                    height: parent.height
                    radius: 1
                    color: VRLColor.borderPrimary
                }
                Column {
                    id: content
                    x: 10
                    width: parent.width - 10
                    spacing: 12

                    Item {
                        id: titleRow
                        width: parent.width
                        height: Math.max(20, cardHeader.implicitHeight)
                        visible: !root.model.isNoChange
                        GrammarPolishSkeletonHeader {
                            anchors.verticalCenter: parent.verticalCenter
                            visible: root.model.isLoading
                        }
                        // Whole on its lines: a refusal names its cause and the words it would
                        // change; the card grows by the lines it adds.
                        Text {
                            id: cardHeader
                            objectName: "cardHeader"
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width
                            visible: !root.model.isLoading
                            text: root.model.header
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            onImplicitHeightChanged: root.model.headerHeightMeasured(Math.max(20, implicitHeight))
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            color: VRLColor.textSecondary
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                        }
                    }

                    Flickable {
                        id: textArea
                        objectName: "textArea"
                        width: parent.width
                        height: root.model.textAreaFrameHeight
                        clip: true
                        contentWidth: width
                        contentHeight: shown.implicitHeight
                        boundsBehavior: Flickable.StopAtBounds
                        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

                        Loader {
                            id: shown
                            width: textArea.width
                            sourceComponent: root.body === "error" ? errorBody
                                : root.body === "loading" ? loadingBody
                                : root.body === "noChange" ? noChangeBody
                                : root.body === "plain" ? plainBody : diffBody
                        }
                    }

                    // Footer.
                    Item {
                        width: parent.width
                        height: 24
                        Row {
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 4
                            GrammarPolishCapsuleButton {
                                VRLAccessibility.leaf: "insert"
                                primary: true
                                visible: !root.model.isNoChange && !root.model.isInsertRefused
                                text: qsTr("Insert")
                                enabled: !root.model.isLoading && !root.model.hasError
                                onClicked: root.model.acceptTapped()
                            }
                            // Where Insert wrote nothing, copying is what is left to do.
                            GrammarPolishCapsuleButton {
                                VRLAccessibility.leaf: "copyInstead"
                                primary: true
                                visible: root.model.isInsertRefused
                                text: root.model.showsCopiedConfirmation ? qsTr("Copied") : qsTr("Copy")
                                enabled: !root.model.isLoading && !root.model.hasError
                                onClicked: root.model.copyTapped()
                            }
                            GrammarPolishLanguageMenuLabel {
                                VRLAccessibility.leaf: "languageMenu"
                                visible: root.model.selectedMode === root.translateMode
                                model: root.model
                                enabled: !root.model.isLoading
                            }
                            GrammarPolishCapsuleButton {
                                VRLAccessibility.leaf: "rewrite"
                                visible: root.model.selectedMode !== root.translateMode
                                text: qsTr("Rewrite with AI")
                                enabled: !root.model.isRewriteDisabled
                                onClicked: root.model.reviseTapped()
                            }
                        }
                        Row {
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 8
                            GrammarPolishCapsuleButton {
                                VRLAccessibility.leaf: "copy"
                                visible: !root.model.isInsertRefused
                                iconOnly: true
                                symbol: root.model.showsCopiedConfirmation ? "checkmark" : "doc.on.doc"
                                text: root.model.showsCopiedConfirmation ? qsTr("Copied") : qsTr("Copy")
                                enabled: !root.model.isLoading && !root.model.hasError
                                onClicked: root.model.copyTapped()
                            }
                            GrammarPolishCapsuleButton {
                                VRLAccessibility.leaf: "retry"
                                iconOnly: true
                                symbol: "arrow.clockwise"
                                text: qsTr("Retry")
                                enabled: !root.model.isRetryDisabled
                                onClicked: root.model.regenerateTapped()
                            }
                        }
                    }
                }
            }
        }
    }

    // The content height, reported once per change while a measured body is shown.
    readonly property real reportedHeight: measures && shown.item ? shown.item.implicitHeight : -1
    onReportedHeightChanged: if (reportedHeight >= 0) model.contentHeightMeasured(reportedHeight)

    Component {
        id: errorBody
        TextEdit {
            objectName: "errorText"
            readOnly: true
            selectByMouse: true
            activeFocusOnPress: false
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            text: root.model.errorMessage
            font.pixelSize: 14
            color: Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, 0.88)
            selectionColor: VRLColor.commonElectricPrimary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
    Component {
        id: loadingBody
        GrammarPolishSkeletonText {
            objectName: "skeleton"
            lineCount: root.model.skeletonLineCount
            linePatterns: root.skeletonPatterns
        }
    }
    Component {
        id: noChangeBody
        GrammarPolishNoChangeState {
            objectName: "noChange"
            title: root.model.noChangeTitle
            subtitle: root.model.noChangeSubtitle
        }
    }
    Component {
        id: plainBody
        TextEdit {
            id: plainText
            objectName: "plainSuggestion"
            readOnly: true
            selectByMouse: true
            activeFocusOnPress: false
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            selectionColor: VRLColor.commonElectricPrimary
            Accessible.role: Accessible.StaticText
            Accessible.name: root.model.shownText
            GrammarPolishDiffDocument {
                document: plainText.textDocument
                appearance: VRLAppearance.name
                revised: root.model.shownText
                plain: true
            }
        }
    }
    Component {
        id: diffBody
        TextEdit {
            id: diffText
            objectName: "diffSuggestion"
            readOnly: true
            selectByMouse: true
            activeFocusOnPress: false
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            selectionColor: VRLColor.commonElectricPrimary
            Accessible.role: Accessible.StaticText
            Accessible.name: root.model.shownText
            GrammarPolishDiffDocument {
                document: diffText.textDocument
                appearance: VRLAppearance.name
                original: root.model.sourceText
                revised: root.model.shownText
                // Rephrase and friendly show no deletions.
                showsDeletions: root.model.selectedMode === 0 || root.model.selectedMode === 2
            }
        }
    }
}
