// The step panel's content: the bubble or the closing card, centred, coming in and going out
// with a fade and a down-up scale on the panel's spring.
import QtQuick
import Vorela.DesignKit
import Vorela.Education

Item {
    id: root

    // {kind: "bubble"|"ready", ...} as EducationBubbleView and EducationReadyView read it.
    property var content: ({kind: "bubble", tokens: []})
    property bool contentVisible: false
    readonly property Item shown: content.kind === "ready" ? ready : bubble
    // What the window is cut to where nothing composes it.
    property list<Item> formParts: [bubble, ready]

    implicitWidth: shown.implicitWidth
    implicitHeight: shown.implicitHeight

    EducationBubbleView {
        id: bubble
        anchors.centerIn: parent
        visible: opacity > 0
        content: root.content.kind === "bubble" ? root.content : ({tokens: []})
        opacity: root.contentVisible && root.content.kind === "bubble" ? 1 : 0
        scale: opacity > 0.5 ? 1 : 0.8
        Behavior on opacity { NumberAnimation { duration: VRLSpring.guideRevealDuration; easing: VRLSpring.guideReveal } }
        Behavior on scale { NumberAnimation { duration: VRLSpring.guideRevealDuration; easing: VRLSpring.guideReveal } }
    }
    EducationReadyView {
        id: ready
        anchors.centerIn: parent
        visible: opacity > 0
        title: root.content.kind === "ready" ? root.content.title : ""
        bodyText: root.content.kind === "ready" ? root.content.body : ""
        autoDismissAfter: root.content.kind === "ready" ? root.content.autoDismissAfter : undefined
        opacity: root.contentVisible && root.content.kind === "ready" ? 1 : 0
        scale: opacity > 0.5 ? 1 : 0.8
        Behavior on opacity { NumberAnimation { duration: VRLSpring.guideDuration; easing: VRLSpring.guide } }
        Behavior on scale { NumberAnimation { duration: VRLSpring.guideDuration; easing: VRLSpring.guide } }
    }
}
