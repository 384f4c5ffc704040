// A failure: icon and message, with a report-problem link only when `hasReportProblem`. A message
// wider than the width offered wraps.
import QtQuick
import Vorela.DictationFlow

TooltipCapsule {
    id: root
    property string message
    property string severity: "error"
    property bool hasReportProblem: false
    signal reportProblem()
    objectName: "dictation.pill.tooltip.error"
    fixedWidth: false
    readonly property real besideMessage: icon.width + 6 + (reportLink.visible ? 6 + reportLink.width : 0)
    idealContentWidth: besideMessage + note.implicitWidth

    TooltipSeverityIcon { id: icon; severity: root.severity; anchors.verticalCenter: parent.verticalCenter }
    TooltipMessage { id: note; text: root.message; room: root.width - 24 - root.besideMessage }
    TooltipLinkButton {
        id: reportLink
        objectName: "dictation.pill.btn.reportProblem"
        visible: root.hasReportProblem
        anchors.verticalCenter: parent.verticalCenter
        text: DictationFlowTexts.text("dictation.pill.reportProblem")
        Accessible.name: DictationFlowTexts.text("dictation.pill.accessibility.reportProblem")
        Accessible.ignored: !visible
        onClicked: root.reportProblem()
    }
}
