// An information glyph that opens a popover with `description` beside its trailing side.
import QtQuick
import Vorela.AppUI.Controls
import QtQuick.Controls
import Vorela.DesignKit

Item {
    id: root

    property string description
    property alias isShowingPopover: popover.visible

    implicitWidth: glyph.implicitWidth
    implicitHeight: glyph.implicitHeight
    width: implicitWidth
    height: implicitHeight

    Accessible.role: Accessible.Button
    Accessible.ignored: !visible
    Accessible.name: "Info"
    Accessible.description: description
    Accessible.onPressAction: root.toggle()

    function toggle() {
        if (popover.visible)
            popover.close();
        else
            popover.open();
    }

    VRLSymbol {
        id: glyph
        name: "info.circle"
        font: VRLTextStyle.size1Regular.font
        color: VRLColor.textSecondary
        opacity: 0.6
    }
    TapHandler { onTapped: root.toggle() }

    Popup {
        id: popover
        objectName: "popover"
        x: root.width + 4
        y: (root.height - height) / 2
        padding: 12
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
        background: Rectangle {
            radius: 8
            color: VRLColor.surface_w_100
            border.color: VRLColor.borderPrimary
        }
        contentItem: VRLText {
            objectName: "popoverText"
            width: Math.min(implicitWidth, 260)
            text: root.description
            textStyle: VRLTextStyle.size1Regular
            color: VRLColor.textPrimary
            wrapMode: Text.Wrap
        }
        contentWidth: Math.min(contentItem.implicitWidth, 260)
    }
}
