// Five bars that follow the microphone while dictating and travel as a wave while processing;
// the canvas is redrawn every 33 ms only while one of the two runs, and draws nothing otherwise.
import QtQuick
import Vorela.AppUI
import Vorela.DesignKit

Canvas {
    id: root

    // "dictating", "processing" or anything else (nothing drawn).
    property string phase
    property real audioLevel: 0
    readonly property bool busy: phase === "dictating" || phase === "processing"
    property real startTime: Date.now()
    property real smoothedLevel: 0
    property var barHeights: [2, 2, 2, 2, 2]
    readonly property var weights: [0.6, 0.85, 1.0, 0.85, 0.6]

    objectName: "dictationWaveform"
    width: 18
    height: 14
    renderStrategy: Canvas.Immediate

    function step() {
        const t = (Date.now() - startTime) / 1000;
        if (phase === "dictating") {
            const target = Math.max(0, Math.min(1, audioLevel * 12));
            smoothedLevel = smoothedLevel + (target - smoothedLevel) * 0.2;
            const active = smoothedLevel > 0.05;
            const heights = barHeights.slice();
            for (let i = 0; i < 5; ++i) {
                const wanted = active
                    ? 2 + 12 * weights[i] * smoothedLevel * (0.5 + 0.25 * (1 + Math.sin(1.2 * i + (0.9 * i + 1.8) * t)))
                    : 2;
                heights[i] = heights[i] + (wanted - heights[i]) * 0.2;
            }
            barHeights = heights;
        }
        requestPaint();
    }

    onPaint: {
        const ctx = getContext("2d");
        ctx.reset();
        if (!busy)
            return;
        const t = (Date.now() - startTime) / 1000;
        const blue = AppUIViews.brandBlue;
        const active = smoothedLevel > 0.05;
        for (let i = 0; i < 5; ++i) {
            const h = phase === "dictating" ? barHeights[i] : 2 + 5.6 * (Math.sin(2.5 * t + 0.4 * i) + 1) / 2;
            ctx.fillStyle = phase === "dictating"
                ? Qt.rgba(blue.r, blue.g, blue.b, active ? 1.0 : 0.4)
                : Qt.rgba(VRLColor.textSecondary.r, VRLColor.textSecondary.g, VRLColor.textSecondary.b, 0.6);
            ctx.beginPath();
            ctx.roundedRect(4 * i, (height - h) / 2, 2, h, 1, 1);
            ctx.fill();
        }
    }
    onBusyChanged: {
        if (!busy) {
            smoothedLevel = 0;
            barHeights = [2, 2, 2, 2, 2];
        }
        requestPaint();
    }

    Timer {
        objectName: "waveformTimer"
        interval: 33
        repeat: true
        running: root.busy && root.visible
        onTriggered: root.step()
    }
}
