// An error with a way out: icon, the message and a link that runs `action`. A message wider than
// the width offered wraps.
import QtQuick

TooltipCapsule {
    id: root
    property string message
    property string severity: "error"
    property string buttonTitle
    signal action()
    fixedWidth: false
    readonly property real besideMessage: icon.width + 6 + 6 + actionLink.width
    idealContentWidth: besideMessage + note.implicitWidth

    TooltipSeverityIcon { id: icon; severity: root.severity; anchors.verticalCenter: parent.verticalCenter }
    TooltipMessage { id: note; text: root.message; room: root.width - 24 - root.besideMessage }
    TooltipLinkButton {
        id: actionLink
        objectName: "dictation.pill.btn.actionableError"
        anchors.verticalCenter: parent.verticalCenter
        text: root.buttonTitle
        onClicked: root.action()
    }
}
