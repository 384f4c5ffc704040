// A button in one of the kit's looks: variation "primary", "secondary" (with `borderless`),
// "tertiary" or "custom" (colours and metrics in `custom`). `horizontalExpansion`
// "fillContainer" takes the width offered; the default text style and padding can be left off.
import QtQuick
import QtQuick.Templates as T
import Vorela.DesignKit

T.Button {
    id: root

    property string variation: "primary"
    property bool borderless: false
    property var custom: ({})
    property string horizontalExpansion: "fitContent"
    property bool applyDefaultLabelTextStyle: true
    property bool applyDefaultLabelPadding: true
    readonly property alias look: style

    VRLButtonStyleModel {
        id: style
        variation: root.variation
        borderless: root.borderless
        custom: root.custom
        enabled: root.enabled
        pressed: root.down
    }

    topPadding: applyDefaultLabelPadding ? 16 : 0
    bottomPadding: applyDefaultLabelPadding ? 16 : 0
    leftPadding: applyDefaultLabelPadding ? 24 : 0
    rightPadding: applyDefaultLabelPadding ? 24 : 0
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    width: horizontalExpansion === "fillContainer" && parent ? parent.width : implicitWidth

    Accessible.role: Accessible.Button
    Accessible.name: text

    contentItem: VRLText {
        text: root.text
        textStyle: root.applyDefaultLabelTextStyle ? VRLTextStyle[style.textStyle] : root.plainStyle
        color: style.foreground
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    readonly property var plainStyle: ({ font: root.font, monospacedFont: root.font, lineSpacing: 0 })

    background: Item {
        Rectangle {
            anchors.fill: parent
            color: style.background
            radius: style.clipped ? style.clipRadius : 0
            antialiasing: true
        }
        Rectangle {
            anchors.fill: parent
            visible: style.borderWidth > 0
            color: "transparent"
            border.color: style.foreground
            border.width: style.borderWidth
            radius: style.borderRadius
            antialiasing: true
        }
    }
}
