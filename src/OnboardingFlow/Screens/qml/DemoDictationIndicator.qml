// A miniature of the dictation pill: a thin idle bar, a recording pill whose bars follow the
// level, and a processing pill with resting bars and a spinner. The bars advance once per drawn
// frame and ask for no frames while silent. Hidden from accessibility.
import QtQuick
import Vorela.DesignKit
import Vorela.DictationFlow

Item {
    id: root

    property bool isRecording: false
    property bool isProcessing: false
    property var meter: null

    readonly property string shownPill: isRecording ? "recording" : isProcessing ? "processing" : "idle"

    implicitWidth: shownPill === "recording" ? recording.implicitWidth
                   : shownPill === "processing" ? processing.implicitWidth : idleBar.width
    implicitHeight: 28
    Accessible.ignored: true

    component Pill: Rectangle {
        property bool shown: false
        anchors.centerIn: parent
        height: 28
        radius: height / 2
        color: Qt.rgba(0, 0, 0, 0.8)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.25)
        visible: opacity > 0
        opacity: shown ? 1 : 0
        scale: shown ? 1 : 0.00001
        Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
        Behavior on scale { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
    }

    Rectangle {
        id: idleBar
        objectName: "idleBar"
        anchors.centerIn: parent
        width: 52
        height: 10
        radius: 5
        color: Qt.rgba(0, 0, 0, 0.8)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.3)
        visible: opacity > 0
        opacity: root.shownPill === "idle" ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
    }

    Pill {
        id: recording
        objectName: "recordingPill"
        shown: root.shownPill === "recording"
        implicitWidth: 46 + 24
        width: implicitWidth
        // A bar set of its own: every recording starts from rest.
        Loader {
            anchors.centerIn: parent
            active: recording.shown
            sourceComponent: DictationWaveformBars {
                objectName: "recordingBars"
                width: 46
                height: 20
                level: root.meter ? root.meter.averagePower : 0
            }
        }
    }

    Pill {
        id: processing
        objectName: "processingPill"
        shown: root.shownPill === "processing"
        implicitWidth: 12 + 46 + 6 + 14 + 8
        width: implicitWidth
        Row {
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            Loader {
                width: 46
                height: 20
                active: processing.shown
                sourceComponent: DictationWaveformBars {
                    objectName: "processingBars"
                    level: 0
                }
            }
            Item {
                objectName: "spinner"
                width: 14
                height: 14
                anchors.verticalCenter: parent.verticalCenter
                Canvas {
                    anchors.fill: parent
                    onPaint: {
                        const ctx = getContext("2d");
                        ctx.reset();
                        ctx.lineWidth = 1.5;
                        ctx.lineCap = "round";
                        ctx.strokeStyle = "white";
                        ctx.beginPath();
                        ctx.arc(7, 7, 6.25, 0, 2 * Math.PI * 0.7);
                        ctx.stroke();
                    }
                }
                RotationAnimation on rotation {
                    running: processing.shown && !VRLAppearance.reduceMotion
                    from: 0; to: 360; duration: 800; loops: Animation.Infinite
                }
            }
        }
    }
}
