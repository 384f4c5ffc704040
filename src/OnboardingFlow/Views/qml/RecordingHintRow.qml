// The hint under a shortcut recorder: "press a new shortcut", or the caller's conflict message
// (shown as given) with a warning sign; the two forms cross-fade over 0.2 s.
import QtQuick
import Vorela.DesignKit
import Vorela.OnboardingFlow

Rectangle {
    id: root

    // Empty: no conflict.
    property string conflictMessage
    readonly property bool hasConflict: conflictMessage.length > 0

    implicitHeight: Math.max(hint.implicitHeight, warning.implicitHeight) + 24
    radius: 8
    color: VRLColor.backgroundPrimary
    clip: true

    Text {
        id: hint
        objectName: "pressNewHint"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, root.width - 24)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: OnboardingStrings.text("onboarding.shortcut.pressNew")
        textFormat: Text.PlainText
        font.pixelSize: 14
        font.letterSpacing: -0.28
        color: VRLColor.textTertiary
        opacity: root.hasConflict ? 0 : 1
        visible: opacity > 0
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: root.hasConflict
        Behavior on opacity {
            NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
        }
    }
    Row {
        id: warning
        objectName: "conflictWarning"
        anchors.centerIn: parent
        spacing: 6
        opacity: root.hasConflict ? 1 : 0
        visible: opacity > 0
        // The last message stays while the warning fades out.
        property string shownMessage
        Accessible.role: Accessible.StaticText
        Accessible.ignored: !root.hasConflict
        Accessible.name: OnboardingStrings.format("onboarding.shortcut.conflictA11y %@", [shownMessage])
        Behavior on opacity {
            NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
        }

        VRLSymbol {
            anchors.verticalCenter: parent.verticalCenter
            name: "exclamationmark.triangle.fill"
            font.pixelSize: 12
            font.weight: Font.Medium
            color: VRLColor.commonOrange
        }
        Text {
            objectName: "conflictText"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, root.width - 24 - 18)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: warning.shownMessage
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: Font.Medium
            color: VRLColor.textPrimary
            Accessible.ignored: true
        }
    }
    onConflictMessageChanged: if (conflictMessage.length > 0) warning.shownMessage = conflictMessage
    Component.onCompleted: warning.shownMessage = conflictMessage
}
