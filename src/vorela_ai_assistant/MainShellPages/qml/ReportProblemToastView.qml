// The report toast in the window's corner: sending, sent or failed, minimized to one line or
// expanded with the reference or saved file and the follow-up actions. `model` is a
// ReportProblemViewModel; the presenter shows it while the model has a toast.
import QtQuick
import QtQuick.Controls
import Vorela.AppUI
import Vorela.DesignKit
import Vorela.MainShellPages

Item {
    id: root

    property var model: null
    readonly property bool minimized: model ? model.isToastMinimized : false
    readonly property string visualState: model ? model.toastVisualState : ""

    width: minimized ? 280 : 360
    implicitHeight: plate.height
    height: plate.height

    component IconButton: PointerPlainButton {
        id: iconButton
        property string symbol
        contentItem: Item {
            implicitWidth: 24
            implicitHeight: 24
            Rectangle { anchors.fill: parent; radius: 12; color: Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, 0.05) }
            VRLSymbol { anchors.centerIn: parent; name: iconButton.symbol; font.pixelSize: 11; font.weight: Font.DemiBold; color: VRLColor.textSecondary }
        }
    }

    component ActionButton: PointerPlainButton {
        id: action
        property string symbol
        property string label
        Accessible.name: label
        // Hidden buttons and the hidden form stay away from screen readers.
        Accessible.ignored: !visible || root.minimized
        contentItem: Item {
            implicitHeight: actionRow.implicitHeight + 20
            Rectangle { anchors.fill: parent; radius: 12; color: Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, 0.05) }
            Row {
                id: actionRow
                anchors.centerIn: parent
                spacing: 8
                VRLSymbol { anchors.verticalCenter: parent.verticalCenter; name: action.symbol; font.pixelSize: 12; font.weight: Font.DemiBold; color: VRLColor.textPrimary }
                VRLText { anchors.verticalCenter: parent.verticalCenter; text: action.label; textStyle: VRLTextStyle.size1Medium; color: VRLColor.textPrimary }
            }
        }
    }

    component StatusIcon: Rectangle {
        width: 36
        height: 36
        radius: 12
        color: root.visualState === "success" ? Qt.rgba(0.2, 0.78, 0.35, 0.12)
             : root.visualState === "failure" ? Qt.rgba(1, 0.58, 0, 0.12)
             : Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, 0.06)
        Accessible.ignored: true
        BusyIndicator {
            anchors.centerIn: parent
            width: 18
            height: 18
            visible: root.visualState === "uploading"
            running: visible
        }
        VRLSymbol {
            anchors.centerIn: parent
            visible: root.visualState !== "uploading"
            name: root.visualState === "success" ? "checkmark.circle.fill" : "exclamationmark.triangle.fill"
            font.pixelSize: 16
            font.weight: Font.DemiBold
            color: root.visualState === "success" ? Qt.rgba(0.2, 0.78, 0.35, 1) : Qt.rgba(1, 0.58, 0, 1)
        }
    }

    // Made only while the toast shows: the toast waits hidden in every main window, and its blur's
    // generated shader loads Qt's shader compiler with it (over 8 MB kept for the process's life).
    Loader {
        anchors.fill: plate
        active: VRLGraphics.shaderEffects && root.visible
        sourceComponent: VRLDropShadow {
            source: plate
            color: Qt.rgba(0, 0, 0, 0.14)
            radius: 24
            samples: 49
            verticalOffset: 10
        }
    }
    // Drawn inside its own bounds only: room for the blur and the offset around the plate.
    VRLPaintedShadow {
        readonly property real reach: Math.ceil(blur + Math.abs(offsetY))
        visible: !VRLGraphics.shaderEffects
        x: plate.x - reach
        y: plate.y - reach
        width: plate.width + 2 * reach
        height: plate.height + 2 * reach
        shapeMargin: reach
        cornerRadius: plate.radius
        blur: 24
        offsetY: 10
        color: Qt.rgba(0, 0, 0, 0.14)
    }

    Rectangle {
        id: plate
        objectName: "toastPlate"
        width: root.width
        height: (root.minimized ? minimizedForm.implicitHeight : expandedForm.implicitHeight) + 32
        radius: 20
        // Windows here do not blur what lies behind them: the tinted material is drawn opaque.
        color: VRLColor.backgroundPrimary
        Accessible.role: Accessible.AlertMessage
        Accessible.name: root.model ? root.model.toastTitle : ""
        Accessible.description: root.model ? (root.minimized ? root.model.toastMinimizedDetail : root.model.toastDetail) : ""

        Item {
            id: minimizedForm
            objectName: "minimizedForm"
            visible: root.minimized
            x: 16
            y: 16
            width: parent.width - 32
            implicitHeight: Math.max(36, minimizedTexts.implicitHeight)
            height: implicitHeight
            StatusIcon { id: minimizedIcon; anchors.verticalCenter: parent.verticalCenter }
            Column {
                id: minimizedTexts
                anchors.left: minimizedIcon.right
                anchors.leftMargin: 12
                anchors.right: minimizedButtons.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                VRLText { objectName: "minimizedTitle"; Accessible.ignored: !root.minimized; width: parent.width; elide: Text.ElideRight; maximumLineCount: 1; text: root.model ? root.model.toastTitle : ""; textStyle: VRLTextStyle.size1Medium; color: VRLColor.textPrimary }
                Text { objectName: "minimizedDetail"; Accessible.ignored: !root.minimized; width: parent.width; elide: Text.ElideRight; maximumLineCount: 1; textFormat: Text.PlainText; text: root.model ? root.model.toastMinimizedDetail : ""; font.pixelSize: 12; color: VRLColor.textSecondary }
            }
            Row {
                id: minimizedButtons
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                IconButton { objectName: "expandButton"; Accessible.ignored: !root.minimized; symbol: "arrow.up.left.and.arrow.down.right"; Accessible.name: MainShellPagesViews.text("reportProblem.toast.expand"); onClicked: root.model.toggleToastMinimized() }
                IconButton { objectName: "minimizedDismissButton"; Accessible.ignored: !root.minimized; symbol: "xmark"; Accessible.name: MainShellPagesViews.text("reportProblem.toast.dismiss"); onClicked: root.model.dismissToast() }
            }
        }

        Column {
            id: expandedForm
            objectName: "expandedForm"
            visible: !root.minimized
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 14

            Item {
                width: parent.width
                height: Math.max(36, expandedTexts.implicitHeight)
                StatusIcon { id: expandedIcon }
                Column {
                    id: expandedTexts
                    anchors.left: expandedIcon.right
                    anchors.leftMargin: 12
                    anchors.right: expandedButtons.left
                    anchors.rightMargin: 12
                    spacing: 4
                    VRLText { objectName: "title"; Accessible.ignored: root.minimized; width: parent.width; text: root.model ? root.model.toastTitle : ""; textStyle: VRLTextStyle.size2Semibold; color: VRLColor.textPrimary }
                    VRLText { objectName: "detail"; Accessible.ignored: root.minimized; width: parent.width; text: root.model ? root.model.toastDetail : ""; textStyle: VRLTextStyle.size1Regular; color: VRLColor.textSecondary; wrapMode: Text.Wrap }
                }
                Row {
                    id: expandedButtons
                    anchors.right: parent.right
                    spacing: 8
                    IconButton { objectName: "minimizeButton"; Accessible.ignored: root.minimized; symbol: "minus"; Accessible.name: MainShellPagesViews.text("reportProblem.toast.minimize"); onClicked: root.model.toggleToastMinimized() }
                    IconButton { objectName: "dismissButton"; Accessible.ignored: root.minimized; symbol: "xmark"; Accessible.name: MainShellPagesViews.text("reportProblem.toast.dismiss"); onClicked: root.model.dismissToast() }
                }
            }

            TextEdit {
                objectName: "metadata"
                visible: text.length > 0
                width: parent.width
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                text: root.model ? root.model.toastMetadata : ""
                font.family: "monospace"
                font.pixelSize: 11
                font.weight: Font.Medium
                color: VRLColor.textSecondary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: !visible || root.minimized
            }

            // Where the files are when "Show file" found nothing to show them with: selectable, so
            // the path can be copied.
            TextEdit {
                objectName: "notShown"
                visible: text.length > 0
                width: parent.width
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.WrapAnywhere
                text: root.model ? root.model.toastNotShownText : ""
                font.pixelSize: 12
                color: VRLColor.textPrimary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: !visible || root.minimized
            }

            Row {
                id: actions
                objectName: "actions"
                readonly property bool showsReveal: root.model ? root.model.toastRevealActionLabel.length > 0 : false
                readonly property bool showsEmail: root.model ? root.model.toastEmailActionLabel.length > 0 : false
                readonly property bool showsDone: !showsReveal && !showsEmail && root.visualState !== "uploading"
                readonly property int count: (showsReveal ? 1 : 0) + (showsEmail ? 1 : 0) + (showsDone ? 1 : 0)
                visible: count > 0
                width: parent.width
                spacing: 10
                ActionButton {
                    objectName: "revealButton"
                    visible: actions.showsReveal
                    width: (actions.width - 10 * (actions.count - 1)) / Math.max(1, actions.count)
                    symbol: "folder"
                    label: root.model ? root.model.toastRevealActionLabel : ""
                    onClicked: root.model.revealBundles()
                }
                ActionButton {
                    objectName: "emailButton"
                    visible: actions.showsEmail
                    width: (actions.width - 10 * (actions.count - 1)) / Math.max(1, actions.count)
                    symbol: "envelope"
                    label: root.model ? root.model.toastEmailActionLabel : ""
                    onClicked: root.model.openSupportEmail()
                }
                ActionButton {
                    objectName: "doneButton"
                    visible: actions.showsDone
                    width: (actions.width - 10 * (actions.count - 1)) / Math.max(1, actions.count)
                    symbol: "checkmark"
                    label: MainShellPagesViews.text("common.done")
                    onClicked: root.model.dismissToast()
                }
            }
        }
    }
}
