// An error with a way out: icon, the one-line message and a link that runs `action`.
import QtQuick

TooltipCapsule {
    id: root
    property string message
    property string severity: "error"
    property string buttonTitle
    signal action()

    TooltipSeverityIcon { severity: root.severity; anchors.verticalCenter: parent.verticalCenter }
    TooltipText { text: root.message; maximumLineCount: 1; anchors.verticalCenter: parent.verticalCenter }
    TooltipLinkButton {
        objectName: "dictation.pill.btn.actionableError"
        anchors.verticalCenter: parent.verticalCenter
        text: root.buttonTitle
        onClicked: root.action()
    }
}
