// The demo's floating listening pill: play or pause (a spinner, and no click, while audio is
// being prepared), the elapsed time, a decorative more control and close. The pointing hand
// shows over it.
import QtQuick
import Vorela.DesignKit
import Vorela.OnboardingFlow

Item {
    id: root

    property bool isBuffering: false
    property bool isPlaying: false
    property int elapsedSeconds: 0
    readonly property bool isHovering: hover.hovered
    readonly property string elapsedText: Math.floor(Math.max(0, elapsedSeconds) / 60) + ":"
        + String(Math.max(0, elapsedSeconds) % 60).padStart(2, "0")
    signal togglePlayback()
    signal close()

    objectName: "listeningPill"
    implicitWidth: row.implicitWidth + 6 + 12
    implicitHeight: row.implicitHeight + 12

    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }

    VRLGlow {
        x: 0
        y: 4
        width: parent.width
        height: parent.height
        glowRadius: 8
        cornerRadius: height / 2 + glowRadius
        color: Qt.rgba(0, 0, 0, 0.25)
    }
    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: VRLColor.surface_10_60
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.08)
    }

    Row {
        id: row
        x: 6
        y: 6
        spacing: 10

        OnboardingPlainButton {
            id: playControl
            objectName: "playPause"
            width: 28
            height: 28
            enabled: !root.isBuffering
            anchors.verticalCenter: parent.verticalCenter
            text: root.isPlaying ? "Pause" : "Play"
            onClicked: root.togglePlayback()

            contentItem: Rectangle {
                radius: width / 2
                color: VRLColor.commonElectricPrimary

                Canvas {
                    id: spinner
                    objectName: "spinner"
                    visible: root.isBuffering
                    anchors.centerIn: parent
                    width: 13
                    height: 13
                    onPaint: {
                        const ctx = getContext("2d");
                        ctx.reset();
                        ctx.strokeStyle = VRLColor.commonAlwaysWhite;
                        ctx.lineWidth = 1.5;
                        ctx.lineCap = "round";
                        ctx.beginPath();
                        ctx.arc(width / 2, height / 2, width / 2 - 1, 0, 2 * Math.PI * 0.7);
                        ctx.stroke();
                    }
                    RotationAnimation on rotation {
                        running: spinner.visible
                        from: 0
                        to: 360
                        duration: 800
                        loops: Animation.Infinite
                    }
                }
                VRLSymbol {
                    objectName: "playSymbol"
                    visible: !root.isBuffering && !root.isPlaying
                    anchors.centerIn: parent
                    anchors.horizontalCenterOffset: 1
                    name: "play.fill"
                    font.pixelSize: 11
                    font.bold: true
                    color: VRLColor.commonAlwaysWhite
                }
                // Two bars: the UI font has no pause glyph.
                Row {
                    objectName: "pauseSymbol"
                    visible: !root.isBuffering && root.isPlaying
                    anchors.centerIn: parent
                    spacing: 3
                    Repeater {
                        model: 2
                        Rectangle { width: 3; height: 10; radius: 1; color: VRLColor.commonAlwaysWhite }
                    }
                }
            }
        }

        Text {
            objectName: "elapsed"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(30, implicitWidth)
            text: root.elapsedText
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.Medium
            color: VRLColor.textPrimary
        }

        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 1
            height: 18
            color: Qt.rgba(1, 1, 1, 0.12)
        }

        Item {
            objectName: "more"
            width: 18
            height: 18
            anchors.verticalCenter: parent.verticalCenter
            Accessible.role: Accessible.Button
            Accessible.name: "More"
            Text {
                anchors.centerIn: parent
                rotation: 90
                text: "\u22EF"
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: VRLColor.textSecondary
            }
            TapHandler {}
        }

        OnboardingPlainButton {
            objectName: "closePill"
            width: 18
            height: 18
            anchors.verticalCenter: parent.verticalCenter
            text: "Close"
            focusRingRadius: width / 2
            onClicked: root.close()
            contentItem: VRLSymbol {
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                name: "xmark"
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: VRLColor.textSecondary
            }
        }
    }
}
