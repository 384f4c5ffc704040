// The page's pop-up menus in the kit's colours: a faint plate, the choice and its items as plain
// text (names may come from outside), a disabled item drawn faded. Items come from `model`
// through `textRole`; an item role "itemEnabled" set to false disables it.
import QtQuick
import QtQuick.Controls
import Vorela.AppUI
import Vorela.DesignKit
import Vorela.DictationFlow

ComboBox {
    id: root

    implicitHeight: 28
    Accessible.role: Accessible.ComboBox
    Accessible.name: displayText

    background: Rectangle {
        radius: 6
        color: VRLColor.textPrimary
        opacity: root.enabled ? 0.06 : 0.03
    }
    indicator: VRLSymbol {
        x: root.width - width - 8
        anchors.verticalCenter: root.verticalCenter
        name: "chevron.up.chevron.down"
        font.pixelSize: 11
        opacity: root.enabled ? 0.7 : 0.35
    }
    contentItem: VRLText {
        objectName: root.objectName + ".title"
        leftPadding: 10
        rightPadding: 24
        text: root.displayText
        textStyle: VRLTextStyle.size2Regular
        opacity: root.enabled ? 1 : 0.45
        elide: Text.ElideMiddle
        maximumLineCount: 1
        verticalAlignment: Text.AlignVCenter
    }
    popup.background: Rectangle {
        radius: 8
        color: VRLColor.backgroundPrimary
        border.width: 1
        border.color: VRLColor.borderPrimary
    }
    delegate: ItemDelegate {
        id: entry
        required property int index
        required property var model
        readonly property bool itemEnabled: model.itemEnabled === undefined ? true : model.itemEnabled
        objectName: root.objectName + ".item" + index
        width: root.popup.width
        enabled: itemEnabled
        highlighted: root.highlightedIndex === index
        background: Rectangle {
            color: entry.highlighted ? VRLColor.textPrimary : "transparent"
            opacity: 0.08
        }
        contentItem: VRLText {
            text: entry.model[root.textRole] === undefined ? entry.model.modelData : entry.model[root.textRole]
            textStyle: VRLTextStyle.size2Regular
            elide: Text.ElideMiddle
            opacity: entry.itemEnabled ? 1 : 0.45
        }
    }

    ControlHoverLift {}
}
