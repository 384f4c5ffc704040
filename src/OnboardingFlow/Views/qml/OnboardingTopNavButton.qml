// The quiet text button at the top of a step, with an optional leading chevron; primary text
// colour and the pointing hand while hovered.
import QtQuick
import Vorela.DesignKit
import Vorela.OnboardingFlow

OnboardingPlainButton {
    id: root

    property string titleKey
    property bool leadingArrow: false
    readonly property bool isHovered: hovered

    text: OnboardingStrings.text(titleKey)

    contentItem: Row {
        id: row
        spacing: 4
        readonly property color tint: root.isHovered ? VRLColor.textPrimary : VRLColor.textSecondary

        VRLSymbol {
            objectName: "chevron"
            visible: root.leadingArrow
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron.left"
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: row.tint
        }
        Text {
            objectName: "title"
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            textFormat: Text.PlainText
            font.pixelSize: 14
            font.weight: Font.Medium
            color: row.tint

            Behavior on color {
                ColorAnimation { duration: 120; easing.type: Easing.InOutQuad }
            }
        }
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
