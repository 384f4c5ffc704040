// The grammar polish page: on or off, a pause of one or four hours, show on hover (while the
// remote flag offers it) and the button that opens how it works. `model` is a
// GrammarPolishPageViewModel.
import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Vorela.AppUI
import Vorela.DesignKit
import Vorela.MainShellPages

Rectangle {
    id: root

    property var model: null
    readonly property bool polishOn: model ? model.isEnabled : false

    color: VRLColor.surface_w_100
    implicitWidth: 640
    implicitHeight: 480

    component SettingRow: Item {
        id: row
        property string title
        property string subtitle
        default property alias trailing: trailingSlot.data
        width: parent ? parent.width : 0
        height: Math.max(texts.implicitHeight, trailingSlot.childrenRect.height) + 24
        Column {
            id: texts
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 24 - trailingSlot.width - 12
            spacing: 2
            VRLText { width: parent.width; text: row.title; textStyle: VRLTextStyle.size2Medium; color: VRLColor.textPrimary; wrapMode: Text.Wrap }
            VRLText { width: parent.width; text: row.subtitle; textStyle: VRLTextStyle.size1Regular; color: VRLColor.textSecondary; wrapMode: Text.Wrap }
        }
        Item {
            id: trailingSlot
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: childrenRect.width
            height: childrenRect.height
        }
    }

    component RowDivider: Item {
        width: parent ? parent.width : 0
        height: 0.5
        Rectangle { x: 12; width: parent.width - 24; height: 0.5; color: VRLColor.borderPrimary }
    }

    Flickable {
        id: scroll
        objectName: "scroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollIndicator.vertical: ScrollIndicator { topPadding: 12; bottomPadding: 12 }

        Column {
            id: content
            x: 24
            y: 24
            width: scroll.width - 48
            spacing: 24

            Item {
                objectName: "header"
                width: parent.width
                height: Math.max(titleBlock.implicitHeight, howButton.implicitHeight)
                GrammarPolishTitleBlock {
                    id: titleBlock
                    anchors.verticalCenter: parent.verticalCenter
                    title: MainShellPagesViews.text("grammarPolish.page.title")
                }
                T.AbstractButton {
                    id: howButton
                    objectName: "grammarPolish.page.seeHowItWorks.btn"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    hoverEnabled: true
                    implicitWidth: howLabel.implicitWidth + 24
                    implicitHeight: howLabel.implicitHeight + 12
                    Accessible.role: Accessible.Button
                    Accessible.name: howLabel.text
                    onClicked: if (root.model) root.model.showHowItWorks()
                    contentItem: VRLText {
                        id: howLabel
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        text: MainShellPagesViews.text("grammarPolish.page.seeHowItWorks")
                        textStyle: VRLTextStyle.size2Semibold
                        color: VRLColor.textPrimary
                    }
                    background: Rectangle {
                        radius: height / 2
                        color: VRLColor.textPrimary
                        opacity: howButton.pressed ? 0.16 : howButton.hovered ? 0.12 : 0.08
                        Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.InOutQuad } }
                    }
                    HoverHandler { cursorShape: Qt.PointingHandCursor }
                }
            }

            FormGroup {
                id: group
                objectName: "grammarPolish.page.settings.group"
                width: parent.width
                height: rows.implicitHeight
                Accessible.name: MainShellPagesViews.text("grammarPolish.page.title")

                Column {
                    id: rows
                    width: group.width

                    SettingRow {
                        objectName: "enableRow"
                        title: MainShellPagesViews.text("grammarPolish.page.enable.title")
                        subtitle: MainShellPagesViews.text("grammarPolish.page.enable.subtitle")
                        VorelaToggle {
                            objectName: "grammarPolish.page.enable.toggle"
                            Accessible.name: MainShellPagesViews.text("grammarPolish.page.enable.title")
                            checked: root.polishOn
                            // A click breaks the binding: the model's value is bound again.
                            onToggled: {
                                if (root.model)
                                    root.model.isEnabled = checked
                                checked = Qt.binding(() => root.polishOn)
                            }
                        }
                    }
                    RowDivider {}
                    SettingRow {
                        objectName: "pauseRow"
                        enabled: root.polishOn
                        opacity: root.polishOn ? 1 : 0.5
                        title: MainShellPagesViews.text("grammarPolish.page.pause.title")
                        subtitle: MainShellPagesViews.text("grammarPolish.page.pause.subtitle")
                        PausePicker {
                            objectName: "grammarPolish.page.pause.picker"
                            model: root.model
                        }
                    }
                    RowDivider {
                        objectName: "hoverDivider"
                        visible: root.model ? root.model.isHoverAvailable : false
                    }
                    SettingRow {
                        objectName: "showOnHoverRow"
                        visible: root.model ? root.model.isHoverAvailable : false
                        enabled: root.polishOn
                        opacity: root.polishOn ? 1 : 0.5
                        title: MainShellPagesViews.text("grammarPolish.page.showOnHover.title")
                        subtitle: MainShellPagesViews.text("grammarPolish.page.showOnHover.subtitle")
                        VorelaToggle {
                            objectName: "grammarPolish.page.showOnHover.toggle"
                            Accessible.name: MainShellPagesViews.text("grammarPolish.page.showOnHover.title")
                            checked: root.model ? root.model.isShowOnHoverEnabled : false
                            onToggled: {
                                if (root.model)
                                    root.model.isShowOnHoverEnabled = checked
                                checked = Qt.binding(() => root.model ? root.model.isShowOnHoverEnabled : false)
                            }
                        }
                    }
                }
            }
        }
    }
}
