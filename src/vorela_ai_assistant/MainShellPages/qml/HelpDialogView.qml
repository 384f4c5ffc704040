// The help card: report a problem, the help centre and a mail to support, and Done. `model` is
// a HelpDialogModel; Escape is Done.
import QtQuick
import Vorela.AppUI
import Vorela.DesignKit
import Vorela.MainShellPages

Item {
    id: root

    property var model: null

    implicitWidth: 420
    implicitHeight: card.height
    width: 420
    height: card.height
    focus: true
    Keys.onEscapePressed: if (root.model) root.model.done()

    component OptionRow: PointerPlainButton {
        id: option
        property string symbol
        property string title
        property string subtitle
        width: parent ? parent.width : 0
        Accessible.name: title
        Accessible.description: subtitle
        contentItem: Item {
            implicitHeight: Math.max(40, texts.implicitHeight) + 28
            Rectangle {
                anchors.fill: parent
                radius: 14
                color: VRLColor.textPrimary
                opacity: 0.05
            }
            Rectangle {
                id: tile
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                width: 40
                height: 40
                radius: 12
                color: Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, 0.06)
                VRLSymbol { anchors.centerIn: parent; name: option.symbol; font.pixelSize: 20; font.weight: Font.DemiBold; color: VRLColor.textPrimary }
            }
            Column {
                id: texts
                anchors.left: tile.right
                anchors.leftMargin: 14
                anchors.right: arrow.left
                anchors.rightMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                VRLText { width: parent.width; text: option.title; textStyle: VRLTextStyle.size2Semibold; color: VRLColor.textPrimary }
                VRLText { width: parent.width; text: option.subtitle; textStyle: VRLTextStyle.size1Regular; color: VRLColor.textSecondary; wrapMode: Text.Wrap }
            }
            VRLSymbol {
                id: arrow
                anchors.right: parent.right
                anchors.rightMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                name: "arrow.right"
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: VRLColor.textSecondary
            }
        }
    }

    Loader {
        anchors.fill: card
        active: VRLGraphics.shaderEffects
        sourceComponent: VRLDropShadow {
            source: card
            color: Qt.rgba(0, 0, 0, 0.15)
            radius: 30
            samples: 61
            verticalOffset: 10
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
        blur: 30
        offsetY: 10
        color: Qt.rgba(0, 0, 0, 0.15)
    }

    Rectangle {
        id: card
        objectName: "helpCard"
        width: 420
        height: column.implicitHeight
        radius: 26
        // Windows here do not blur what lies behind them: the tinted material is drawn opaque.
        color: VRLColor.backgroundPrimary
        Accessible.role: Accessible.Dialog
        Accessible.name: MainShellPagesViews.text("main.help.title")

        Column {
            id: column
            width: parent.width

            Column {
                objectName: "header"
                x: 22
                width: parent.width - 44
                topPadding: 22
                bottomPadding: 18
                spacing: 8
                VRLText { objectName: "title"; width: parent.width; text: MainShellPagesViews.text("main.help.title"); textStyle: VRLTextStyle.size3Semibold; color: VRLColor.textPrimary; Accessible.role: Accessible.Heading }
                VRLText { width: parent.width; text: MainShellPagesViews.text("main.help.description"); textStyle: VRLTextStyle.size2Regular; color: VRLColor.textSecondary; wrapMode: Text.Wrap }
            }

            Column {
                objectName: "options"
                x: 22
                width: parent.width - 44
                bottomPadding: 12
                spacing: 12
                OptionRow {
                    objectName: "reportRow"
                    symbol: "exclamationmark.bubble"
                    title: MainShellPagesViews.text("reportProblem.help.action.report.title")
                    subtitle: MainShellPagesViews.text("reportProblem.help.action.report.subtitle")
                    onClicked: if (root.model) root.model.reportProblem()
                }
                OptionRow {
                    objectName: "faqRow"
                    symbol: "questionmark.circle"
                    title: MainShellPagesViews.text("main.help.openFAQ")
                    subtitle: MainShellPagesViews.text("reportProblem.help.action.faq.subtitle")
                    onClicked: if (root.model) root.model.openHelpCenter()
                }
                OptionRow {
                    objectName: "emailRow"
                    symbol: "envelope"
                    title: MainShellPagesViews.text("main.help.sendEmail")
                    subtitle: MainShellPagesViews.text("reportProblem.help.action.email.subtitle")
                    onClicked: if (root.model) root.model.sendEmail()
                }
            }

            Item {
                width: parent.width
                height: doneButton.height + 18
                PointerPlainButton {
                    id: doneButton
                    objectName: "doneButton"
                    x: 22
                    width: parent.width - 44
                    Accessible.name: doneLabel.text
                    onClicked: if (root.model) root.model.done()
                    contentItem: Item {
                        implicitHeight: doneLabel.implicitHeight + 20
                        Rectangle { anchors.fill: parent; radius: 10; color: VRLColor.textPrimary; opacity: 0.05 }
                        VRLText { id: doneLabel; anchors.centerIn: parent; text: MainShellPagesViews.text("common.done"); textStyle: VRLTextStyle.size2Regular; color: VRLColor.textPrimary }
                    }
                }
            }
        }
    }
}
