// A failure: icon and message, with a report-problem link only when `hasReportProblem`.
import QtQuick
import Vorela.DictationFlow

TooltipCapsule {
    id: root
    property string message
    property string severity: "error"
    property bool hasReportProblem: false
    signal reportProblem()
    objectName: "dictation.pill.tooltip.error"

    TooltipSeverityIcon { severity: root.severity; anchors.verticalCenter: parent.verticalCenter }
    TooltipText { text: root.message; anchors.verticalCenter: parent.verticalCenter }
    TooltipLinkButton {
        objectName: "dictation.pill.btn.reportProblem"
        visible: root.hasReportProblem
        anchors.verticalCenter: parent.verticalCenter
        text: DictationFlowTexts.text("dictation.pill.reportProblem")
        Accessible.name: DictationFlowTexts.text("dictation.pill.accessibility.reportProblem")
        Accessible.ignored: !visible
        onClicked: root.reportProblem()
    }
}
