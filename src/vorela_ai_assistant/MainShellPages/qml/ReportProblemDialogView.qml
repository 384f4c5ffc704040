// The report-a-problem card: title and the line about what is reported, the message, what is
// sent, and Cancel and Send. `model` is a ReportProblemViewModel. The presenter hides the card
// on closeRequested; every close leaves an empty draft about no session.
import QtQuick
import Vorela.AppUI
import Vorela.DesignKit
import Vorela.MainShellPages

// A focus scope, so that the message takes the keys as the card shows.
FocusScope {
    id: root

    property var model: null
    readonly property bool canSubmit: model ? model.canSubmit : false

    signal closeRequested()

    implicitWidth: 400
    implicitHeight: card.height
    width: 400
    height: card.height
    focus: true
    Keys.onEscapePressed: root.closeRequested()
    Component.onDestruction: if (root.model) root.model.resetDraft()

    component CapsuleButton: PointerPlainButton {
        id: capsule
        property string label
        property color labelColor: VRLColor.textPrimary
        property color fill: Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, 0.06)
        Accessible.name: label
        contentItem: Item {
            implicitHeight: 36
            Rectangle { anchors.fill: parent; radius: height / 2; color: capsule.fill }
            VRLText { anchors.centerIn: parent; text: capsule.label; textStyle: VRLTextStyle.size2Medium; color: capsule.labelColor }
        }
    }

    Loader {
        anchors.fill: card
        active: VRLGraphics.shaderEffects
        sourceComponent: VRLDropShadow {
            source: card
            color: Qt.rgba(0, 0, 0, 0.5)
            radius: 22
            samples: 45
            verticalOffset: 17
        }
    }
    // Drawn inside its own bounds only: room for the blur and the offset around the card.
    VRLPaintedShadow {
        readonly property real reach: Math.ceil(blur + Math.abs(offsetY))
        visible: !VRLGraphics.shaderEffects
        x: card.x - reach
        y: card.y - reach
        width: card.width + 2 * reach
        height: card.height + 2 * reach
        shapeMargin: reach
        cornerRadius: card.radius
        blur: 22
        offsetY: 17
        color: Qt.rgba(0, 0, 0, 0.5)
    }

    Rectangle {
        id: card
        objectName: "reportCard"
        width: 400
        height: stack.implicitHeight + 36
        radius: 20
        // Windows here do not blur what lies behind them: the tinted material is drawn opaque.
        color: VRLColor.backgroundPrimary
        border.width: 0.5
        border.color: Qt.rgba(0, 0, 0, 0.2)
        Accessible.role: Accessible.Dialog
        Accessible.name: MainShellPagesViews.text("reportProblem.dialog.title")

        Column {
            id: stack
            x: 16
            y: 20
            width: parent.width - 32
            spacing: 16

            Column {
                objectName: "header"
                width: parent.width
                spacing: 6
                VRLText { objectName: "title"; width: parent.width; text: MainShellPagesViews.text("reportProblem.dialog.title"); textStyle: VRLTextStyle.size3Semibold; color: VRLColor.textPrimary; Accessible.role: Accessible.Heading }
                VRLText { objectName: "subtitle"; width: parent.width; text: root.model ? root.model.dialogHeaderText : ""; textStyle: VRLTextStyle.size2Medium; color: VRLColor.textSecondary; wrapMode: Text.Wrap }
            }

            Rectangle {
                objectName: "messageField"
                width: parent.width
                height: 104
                radius: 16
                color: VRLColor.surface_w_80
                ReportProblemMessageEditor {
                    id: editor
                    objectName: "messageEditor"
                    anchors.fill: parent
                    anchors.margins: 12
                    placeholder: MainShellPagesViews.text("reportProblem.dialog.message.placeholder")
                    text: root.model ? root.model.userMessage : ""
                    onEdited: (text) => { if (root.model) root.model.userMessage = text }
                }
            }

            Row {
                objectName: "reportProblem.expectations"
                width: parent.width
                spacing: 6
                Accessible.role: Accessible.StaticText
                Accessible.name: expectations.text
                VRLSymbol { name: "info.circle"; font.pixelSize: 12; color: VRLColor.textTertiary; Accessible.ignored: true }
                VRLText {
                    id: expectations
                    objectName: "expectations"
                    width: parent.width - 18
                    text: root.model ? root.model.dialogExpectationsDetailText : ""
                    textStyle: VRLTextStyle.size1Regular
                    color: VRLColor.textTertiary
                    wrapMode: Text.Wrap
                    Accessible.ignored: true
                }
            }

            Row {
                objectName: "buttons"
                width: parent.width
                spacing: 6
                CapsuleButton {
                    objectName: "cancelButton"
                    width: (parent.width - 6) / 2
                    label: MainShellPagesViews.text("common.cancel")
                    onClicked: root.closeRequested()
                }
                CapsuleButton {
                    objectName: "sendButton"
                    width: (parent.width - 6) / 2
                    enabled: root.canSubmit
                    label: MainShellPagesViews.text("reportProblem.dialog.submit")
                    labelColor: root.canSubmit ? VRLColor.backgroundPrimary : VRLColor.textTertiary
                    fill: root.canSubmit ? VRLColor.textPrimary
                                         : Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, 0.06)
                    onClicked: {
                        if (!root.model || !root.canSubmit)
                            return
                        root.model.send()
                        root.closeRequested()
                    }
                }
            }
        }
    }
}
