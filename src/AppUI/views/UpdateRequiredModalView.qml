// The update-required card over the caller's veil: header, message, what's new and the one
// action that moves the update on. `model` is an UpdateRequiredModalModel; Return activates the
// primary button.
import QtQuick
import Vorela.AppUI
import Vorela.DesignKit

Item {
    id: root

    property var model: null
    readonly property bool dark: VRLAppearance.dark

    implicitWidth: 388
    implicitHeight: card.implicitHeight
    width: 388
    focus: true
    Keys.onReturnPressed: model.activatePrimary()
    Keys.onEnterPressed: model.activatePrimary()

    Loader {
        anchors.fill: card
        active: VRLGraphics.shaderEffects
        sourceComponent: VRLDropShadow {
            source: card
            color: Qt.rgba(0, 0, 0, 0.35)
            radius: 24
            samples: 49
            verticalOffset: 16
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
        blur: 24
        offsetY: 16
        color: Qt.rgba(0, 0, 0, 0.35)
    }

    Rectangle {
        id: card
        objectName: "updateCard"
        width: 388
        implicitHeight: stack.implicitHeight + 48
        height: implicitHeight
        radius: 26
        color: VRLColor.surface_w_100
        Accessible.role: Accessible.Dialog
        Accessible.name: root.model ? root.model.title : ""

        Column {
            id: stack
            x: 24; y: 24
            width: parent.width - 48
            spacing: 16

            Row {
                spacing: 12
                Item {
                    objectName: "iconTile"
                    width: 46; height: 46
                    Rectangle {
                        anchors.fill: parent
                        visible: root.model && !root.model.showsAppIcon
                        radius: 12
                        color: root.model && root.model.tileToken !== "" ? VRLColor[root.model.tileToken] : "transparent"
                        VRLSymbol { anchors.centerIn: parent; name: root.model ? root.model.iconName : ""; font.pixelSize: 22; color: VRLColor.commonAlwaysWhite }
                    }
                    // The application's own icon, drawn.
                    Rectangle {
                        anchors.fill: parent
                        visible: root.model && root.model.showsAppIcon
                        radius: 12
                        color: AppUIViews.brandBlue
                        Text { anchors.centerIn: parent; text: "V"; font.pixelSize: 26; font.weight: Font.Bold; color: "white" }
                    }
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    VRLText { objectName: "title"; text: root.model ? root.model.title : ""; textStyle: VRLTextStyle.size4Medium; color: VRLColor.textPrimary }
                    VRLText { objectName: "subtitle"; text: root.model ? root.model.subtitle : ""; textStyle: VRLTextStyle.size2Medium; color: VRLColor.textTertiary }
                }
            }

            VRLText {
                objectName: "message"
                width: parent.width
                wrapMode: Text.Wrap
                text: root.model ? root.model.message : ""
                textStyle: VRLTextStyle.size2Medium
                color: VRLColor.textSecondary
            }

            Rectangle {
                objectName: "whatsNew"
                visible: root.model ? root.model.showsWhatsNew : false
                width: parent.width
                height: whatsNewColumn.implicitHeight + 24
                radius: 12
                color: Qt.rgba(VRLColor.commonAlwaysWhite.r, VRLColor.commonAlwaysWhite.g, VRLColor.commonAlwaysWhite.b, 0.03)
                Column {
                    id: whatsNewColumn
                    x: 12; y: 12
                    width: parent.width - 24
                    spacing: 8
                    VRLText { text: AppUIViews.text("update.modal.whatsNew"); textStyle: VRLTextStyle.size1Medium; color: VRLColor.textTertiary }
                    Column {
                        width: parent.width
                        spacing: 4
                        Repeater {
                            model: root.model ? root.model.whatsNew : []
                            Row {
                                required property string modelData
                                width: parent.width
                                spacing: 8
                                VRLText { text: "•"; textStyle: VRLTextStyle.size2Medium; color: VRLColor.textSecondary }
                                VRLText { width: parent.width - 20; wrapMode: Text.Wrap; text: modelData; textStyle: VRLTextStyle.size2Medium; color: VRLColor.textSecondary }
                            }
                        }
                    }
                }
            }

            Item {
                objectName: "actions"
                width: parent.width
                height: actionsRow.height
                Row {
                    id: actionsRow
                    width: parent.width
                    spacing: 8
                    UpdateModalButton {
                        objectName: "secondaryButton"
                        visible: root.model ? root.model.showsSecondary : false
                        width: (parent.width - 8) / 2
                        text: root.model ? root.model.secondaryTitle : ""
                        textStyle: VRLTextStyle.size2Medium
                        textColor: VRLColor.textPrimary
                        fill: VRLColor.surface_w_80
                        hoverFill: root.model ? root.model.secondaryHoverColor(root.dark) : fill
                        onClicked: root.model.activateSecondary()
                    }
                    UpdateModalButton {
                        objectName: "primaryButton"
                        width: root.model && root.model.showsSecondary ? (parent.width - 8) / 2 : parent.width
                        text: root.model ? root.model.primaryTitle : ""
                        textStyle: VRLTextStyle.size2Semibold
                        textColor: VRLColor.commonAlwaysWhite
                        fill: VRLColor.commonElectricPrimary
                        hoverFill: root.model ? root.model.primaryHoverColor(root.dark) : fill
                        onClicked: root.model.activatePrimary()
                    }
                }
                Column {
                    objectName: "downloading"
                    visible: root.model ? root.model.isDownloading : false
                    anchors.centerIn: parent
                    width: parent.width * 0.6
                    spacing: 8
                    VRLText { anchors.horizontalCenter: parent.horizontalCenter; text: root.model ? root.model.downloadingTitle : ""; textStyle: VRLTextStyle.size2Medium; color: VRLColor.textPrimary }
                    UpdateProgressBar { width: parent.width; progress: root.model ? root.model.progress : null; track: VRLColor.surface_w_80 }
                }
            }
        }
    }
}
