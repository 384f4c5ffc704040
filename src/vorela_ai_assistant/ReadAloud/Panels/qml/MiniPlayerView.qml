// The mini player: a dark capsule with play/pause, the elapsed time, the menu button and the
// close button, and a six-dot grip on the side facing the middle of the screen, shown while the
// pointer is over the player. The window drags the player by its background; nothing here
// takes the keyboard focus.
import QtQuick
import QtQuick.Controls
import Vorela.DesignKit

Item {
    id: root

    property bool playing: false
    property bool buffering: false
    property string elapsedTime: "0:00"
    property bool suspended: false
    property bool leftCorner: false
    readonly property bool hovered: hover.hovered

    signal playPauseRequested()
    signal closeRequested()
    // `point` in the view's coordinates, below the menu button.
    signal menuRequested(point point)

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight

    HoverHandler { id: hover }

    // One of the application's glyphs (by asset name), its shape drawn in `color`.
    component Glyph: Item {
        id: glyphRoot
        property string name
        property color color
        readonly property url picture: "image://vorela-asset/" + glyphRoot.name
        Accessible.ignored: true
        // The overlay is a shader: where the scene graph runs none, the tinted glyph is painted.
        Loader {
            anchors.fill: parent
            active: VRLGraphics.shaderEffects
            sourceComponent: Item {
                Image {
                    id: glyphImage
                    anchors.fill: parent
                    source: glyphRoot.picture
                    sourceSize: Qt.size(glyphRoot.width * 2, glyphRoot.height * 2)
                    fillMode: Image.PreserveAspectFit
                    smooth: true
                    visible: false
                }
                VRLColorOverlay {
                    anchors.fill: glyphImage
                    source: glyphImage
                    color: glyphRoot.color
                }
            }
        }
        Loader {
            anchors.fill: parent
            active: !VRLGraphics.shaderEffects
            sourceComponent: VRLPaintedImage {
                source: glyphRoot.picture
                tinted: true
                color: glyphRoot.color
            }
        }
    }

    // Without a compositing manager the window is cut to the capsule and the grip, drawn opaque.
    property bool composited: true
    readonly property list<Item> formParts: [capsule, gripPlate]
    Rectangle {
        id: gripPlate
        x: row.x + grip.x - 2
        y: row.y + grip.y - 2
        width: grip.width + 4
        height: grip.height + 4
        radius: 3
        visible: !root.composited
        opacity: grip.opacity
        color: capsule.color
    }

    Row {
        id: row
        spacing: 6
        layoutDirection: root.leftCorner ? Qt.RightToLeft : Qt.LeftToRight

        Grid {
            id: grip
            objectName: "grip"
            anchors.verticalCenter: parent.verticalCenter
            columns: 2
            columnSpacing: 2
            rowSpacing: 2
            opacity: root.hovered ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
            Repeater {
                model: 6
                Rectangle {
                    width: 3
                    height: 3
                    radius: 1.5
                    color: VRLColor.fromRawName("gray60")
                }
            }
        }

        Rectangle {
            id: capsule
            objectName: "capsule"
            width: 116
            height: 26
            radius: height / 2
            color: Qt.rgba(0.118, 0.118, 0.118, 1)
            border.width: 1
            border.color: Qt.rgba(0.25, 0.25, 0.25, 1)
            // The row stays left to right whichever side the grip is on.
            LayoutMirroring.enabled: false

            AbstractButton {
                id: playPause
                objectName: "playPauseButton"
                x: 3
                y: 3
                width: 20
                height: 20
                focusPolicy: Qt.NoFocus
                enabled: !root.buffering
                Accessible.role: Accessible.Button
                Accessible.name: root.playing ? qsTr("Pause") : qsTr("Play")
                onClicked: root.playPauseRequested()

                background: Rectangle {
                    radius: width / 2
                    color: VRLColor.fromRawName(playPause.hovered ? "electric30p" : "electric30")
                }
                contentItem: Item {
                    Glyph {
                        objectName: "pauseImage"
                        anchors.fill: parent
                        anchors.margins: 3
                        name: "icon.pause.fill.vector.20"
                        color: "white"
                        readonly property bool shown: root.playing && !root.buffering
                        // Switching between playing and not playing grows the new image from
                        // nothing while it fades in.
                        opacity: shown ? 1 : 0
                        scale: shown ? 1 : 0.00001
                        visible: opacity > 0
                        Behavior on opacity { SpringAnimation { spring: 5; damping: 0.7; epsilon: 0.01 } }
                        Behavior on scale { SpringAnimation { spring: 5; damping: 0.7; epsilon: 0.01 } }
                    }
                    Glyph {
                        objectName: "playImage"
                        anchors.fill: parent
                        anchors.margins: 3
                        name: "icon.play.fill.vector.20"
                        color: "white"
                        readonly property bool shown: !root.playing && !root.buffering
                        opacity: shown ? 1 : 0
                        scale: shown ? 1 : 0.00001
                        visible: opacity > 0
                        Behavior on opacity { SpringAnimation { spring: 5; damping: 0.7; epsilon: 0.01 } }
                        Behavior on scale { SpringAnimation { spring: 5; damping: 0.7; epsilon: 0.01 } }
                    }
                    BusyIndicator {
                        objectName: "spinner"
                        anchors.centerIn: parent
                        visible: root.buffering
                        running: root.buffering
                        scale: 0.4
                        palette.dark: "white"
                    }
                }
            }

            Text {
                objectName: "elapsedTime"
                anchors.verticalCenter: parent.verticalCenter
                x: playPause.x + playPause.width + 4
                text: root.elapsedTime
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 11
                font.weight: Font.Medium
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            AbstractButton {
                id: menuButton
                objectName: "menuButton"
                visible: !root.suspended
                x: closeButton.x - width
                y: 3
                width: 20
                height: 20
                focusPolicy: Qt.NoFocus
                Accessible.role: Accessible.ButtonMenu
                Accessible.name: qsTr("More")
                onClicked: root.menuRequested(mapToItem(root, 0, height))

                background: Rectangle {
                    radius: width / 2
                    color: menuButton.hovered ? VRLColor.fromRawName("gray80") : "transparent"
                }
                contentItem: Glyph {
                    objectName: "menuImage"
                    name: "icon.ellipsis.vertical.20"
                    color: VRLColor.fromRawName("gray50")
                }
            }

            AbstractButton {
                id: closeButton
                objectName: "closeButton"
                x: capsule.width - 3 - width
                y: 3
                width: 20
                height: 20
                focusPolicy: Qt.NoFocus
                Accessible.role: Accessible.Button
                Accessible.name: qsTr("Close")
                onClicked: root.closeRequested()

                background: Rectangle {
                    radius: width / 2
                    color: closeButton.hovered ? VRLColor.fromRawName("gray80") : "transparent"
                }
                contentItem: Item {
                    Repeater {
                        model: [45, -45]
                        Rectangle {
                            anchors.centerIn: parent
                            width: 9
                            height: 1.75
                            radius: 0.875
                            rotation: modelData
                            antialiasing: true
                            color: VRLColor.fromRawName("gray50")
                        }
                    }
                }
            }
        }
    }
}
