// A sentence with the shortcut's key caps inline. The caps are drawn once per set of keys and
// appearance, pressed and not, into pictures at twice the window's pixel ratio, so pressing and
// releasing the shortcut only swaps the picture.
import QtQuick
import Vorela.AppUI.Controls
import Vorela.DesignKit

Item {
    id: root

    property string prefix
    property string suffix
    property string unset
    property var keys: []
    property bool pressed: false

    // Empty until the first rendering has finished. A grab's address outlives its result only in
    // the image that loaded it, so each look has an image of its own that keeps its picture.
    property url renderedKeyImage
    property url renderedPressedImage
    property size renderedSize: Qt.size(0, 0)
    // Renderings finished so far, both looks counting as one.
    property int renderCount: 0

    readonly property bool hasKeys: keys !== undefined && keys !== null && keys.length > 0
    readonly property string renderKey: hasKeys ? keys.join("\u001f") + (VRLAppearance.dark ? "|dark" : "|light") : ""
    readonly property real renderScale: Window.window && Screen.devicePixelRatio > 0 ? 2 * Screen.devicePixelRatio : 4
    readonly property string accessibleText: hasKeys ? prefix + keys.join(" plus ") + suffix : unset

    implicitWidth: hasKeys ? line.implicitWidth : unsetText.implicitWidth
    implicitHeight: hasKeys ? line.implicitHeight : unsetText.implicitHeight

    Accessible.role: Accessible.StaticText
    Accessible.name: accessibleText
    Accessible.ignored: false

    onRenderKeyChanged: renderLater()
    onRenderScaleChanged: renderLater()
    Component.onCompleted: renderLater()

    function renderLater() {
        if (hasKeys)
            Qt.callLater(render);
    }

    // Both looks in one step; a newer key replaces what an older rendering produced.
    function render() {
        // Keys that came after creation are laid out at the next polish: their size is known then.
        if (!hasKeys || !Window.window || plainCaps.implicitWidth <= 0 || plainCaps.implicitHeight <= 0)
            return;
        const key = renderKey;
        const scale = renderScale;
        const target = Qt.size(Math.max(1, Math.ceil(plainCaps.implicitWidth * scale)),
                               Math.max(1, Math.ceil(plainCaps.implicitHeight * scale)));
        const pointSize = Qt.size(plainCaps.implicitWidth, plainCaps.implicitHeight);
        // A result is gone once its callback returns: take what it holds at once.
        plainCaps.grabToImage(function (plain) {
            const plainUrl = plain.url;
            pressedCaps.grabToImage(function (pressed) {
                if (key !== root.renderKey)
                    return;
                root.renderedKeyImage = plainUrl;
                root.renderedPressedImage = pressed.url;
                root.renderedSize = pointSize;
                root.renderCount += 1;
            }, target);
        }, target);
    }

    // The sources of the pictures: laid out, never shown.
    Item {
        width: 0
        height: 0
        clip: true
        KeyboardShortcutDisplay {
            id: plainCaps
            keys: root.hasKeys ? root.keys : []
            onImplicitWidthChanged: root.renderLater()
            onImplicitHeightChanged: root.renderLater()
            keySize: 32
            highlighted: false
            pressed: false
            showSeparator: true
            style: "solid"
        }
        KeyboardShortcutDisplay {
            id: pressedCaps
            keys: root.hasKeys ? root.keys : []
            keySize: 32
            highlighted: false
            pressed: true
            showSeparator: true
            style: "solid"
        }
    }

    Row {
        id: line
        visible: root.hasKeys
        spacing: 0

        Text {
            id: prefixText
            objectName: "prefix"
            text: root.prefix
            textFormat: Text.PlainText
            font.pixelSize: 18
            font.weight: Font.Medium
            font.letterSpacing: -0.36
            color: VRLColor.textPrimary
            lineHeight: font.pixelSize + 3
            lineHeightMode: Text.FixedHeight
        }
        // Lowered by 8 below the text's baseline; a 32-point placeholder keeps the line's height
        // until the pictures exist.
        Item {
            objectName: "keyPicture"
            readonly property bool ready: root.renderCount > 0
            width: ready ? root.renderedSize.width : 32
            height: ready ? root.renderedSize.height : 32
            y: prefixText.baselineOffset + 8 - height
            Image {
                objectName: "keyImage"
                anchors.fill: parent
                visible: parent.ready && !root.pressed
                source: root.renderedKeyImage
                cache: false
                smooth: true
            }
            Image {
                objectName: "pressedKeyImage"
                anchors.fill: parent
                visible: parent.ready && root.pressed
                source: root.renderedPressedImage
                cache: false
                smooth: true
            }
        }
        Text {
            objectName: "suffix"
            text: root.suffix
            textFormat: Text.PlainText
            font: prefixText.font
            color: VRLColor.textPrimary
            lineHeight: prefixText.lineHeight
            lineHeightMode: Text.FixedHeight
        }
    }

    Text {
        id: unsetText
        objectName: "unset"
        visible: !root.hasKeys
        text: root.unset
        textFormat: Text.PlainText
        font.pixelSize: 18
        font.weight: Font.Medium
        font.letterSpacing: -0.36
        color: VRLColor.textPrimary
    }
}
