// The line under a mock-up window: which keys to hold (or, while recording, to let go), with an
// info icon whose hover and clicks go to the screen, and the keys as a picture.
import QtQuick
import Vorela.AppUI.Controls
import Vorela.DesignKit
import Vorela.OnboardingFlow

Column {
    id: root

    property var displayKeys: []
    // Where no key sets the shortcut off in this session: the command to bind, said in place of the keys.
    property string bindText: ""
    property bool isRecording: false
    property string idleSuffixKey
    property DemoHintAnchorKey hintAnchors: null
    signal infoHoverChanged(bool hovered)
    signal infoTapped()

    readonly property bool isFnKey: displayKeys.length === 1 && displayKeys[0] === "fn"
    readonly property string keyListText: displayKeys.map(k => k === "fn" ? "Fn" : k).join(" + ")
    readonly property string accessibleText: isRecording
        ? OnboardingStrings.text("onboarding.demo.hint.release")
        : bindText.length > 0 ? bindText
        : OnboardingStrings.text("onboarding.demo.hint.holdPrefix") + keyListText + OnboardingStrings.text(idleSuffixKey)

    spacing: 16
    Accessible.role: Accessible.StaticText
    Accessible.name: accessibleText

    Component.onCompleted: {
        if (!hintAnchors)
            return;
        hintAnchors.publish("infoIcon", infoIcon);
        hintAnchors.publish("keyCap", keyPicture);
    }
    Component.onDestruction: {
        if (!hintAnchors)
            return;
        hintAnchors.withdraw("infoIcon", infoIcon);
        hintAnchors.withdraw("keyCap", keyPicture);
    }

    Item {
        anchors.horizontalCenter: parent.horizontalCenter
        implicitWidth: root.isRecording ? release.implicitWidth : holdRow.implicitWidth
        implicitHeight: Math.max(release.implicitHeight, holdRow.implicitHeight)
        width: implicitWidth
        height: implicitHeight
        Accessible.ignored: true

        Text {
            id: release
            objectName: "releaseText"
            visible: root.isRecording
            anchors.centerIn: parent
            text: OnboardingStrings.text("onboarding.demo.hint.release")
            textFormat: Text.PlainText
            font.pixelSize: 16
            font.weight: Font.DemiBold
            font.letterSpacing: -0.32
            color: VRLColor.textPrimary
        }
        Row {
            id: holdRow
            visible: !root.isRecording
            anchors.centerIn: parent
            spacing: 4
            Row {
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    objectName: "holdPrefix"
                    text: root.bindText.length > 0 ? root.bindText : OnboardingStrings.text("onboarding.demo.hint.holdPrefix")
                    textFormat: Text.PlainText
                    font.pixelSize: 16
                    font.weight: Font.Medium
                    font.letterSpacing: -0.32
                    color: VRLColor.textPrimary
                }
                Text {
                    objectName: "keyList"
                    visible: root.bindText.length === 0
                    text: root.keyListText
                    textFormat: Text.PlainText
                    font.pixelSize: 16
                    font.weight: Font.Medium
                    font.letterSpacing: -0.32
                    font.underline: true
                    color: VRLColor.textPrimary
                }
                Text {
                    objectName: "holdSuffix"
                    visible: root.bindText.length === 0
                    text: OnboardingStrings.text(root.idleSuffixKey)
                    textFormat: Text.PlainText
                    font.pixelSize: 16
                    font.weight: Font.Medium
                    font.letterSpacing: -0.32
                    color: VRLColor.textPrimary
                }
            }
            VRLSymbol {
                id: infoIcon
                objectName: "infoIcon"
                anchors.verticalCenter: parent.verticalCenter
                name: "info.circle"
                font.pixelSize: 16
                color: VRLColor.textSecondary
                HoverHandler {
                    cursorShape: Qt.PointingHandCursor
                    onHoveredChanged: root.infoHoverChanged(hovered)
                }
                TapHandler {
                    onTapped: root.infoTapped()
                }
            }
        }
    }

    Item {
        id: keyPicture
        objectName: "keyPicture"
        anchors.horizontalCenter: parent.horizontalCenter
        width: root.isFnKey ? 56 : caps.implicitWidth
        height: 56
        Accessible.ignored: true
        Image {
            objectName: "fnKeyImage"
            visible: root.isFnKey
            anchors.fill: parent
            source: OnboardingScreenImages.url(root.isRecording ? "onboarding_fn_key_pressed" : "onboarding_fn_key")
            sourceSize: Qt.size(112, 112)
        }
        KeyboardShortcutDisplay {
            id: caps
            objectName: "keyCaps"
            visible: !root.isFnKey
            anchors.centerIn: parent
            keys: root.isFnKey ? [] : root.displayKeys
            keySize: 56
            highlighted: false
            pressed: root.isRecording
            showSeparator: true
            style: "solid"
        }
    }
}
