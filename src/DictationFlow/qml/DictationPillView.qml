// The floating pill: a dark capsule bottom-centred in 400 x 94 points that grows while the user
// dictates, with its tooltip above it. A tooltip taller than the 60 points above the body makes
// the view that much taller (`implicitHeight`), growing upwards: the body stays where it is.
// Where the screen leaves no room above, the panel sets `tooltipBelow`: the body keeps the box's
// place at the top and the tooltip goes 6 points below it, the view growing downwards.
// What it shows and does comes from `viewModel` (a DictationPillViewModel) through
// DictationPillViewState; this file lays out and animates.
import QtQuick
import Vorela.DictationFlow
import QtQuick.Shapes
import Vorela.DesignKit

Item {
    id: root
    property QtObject viewModel: null
    readonly property alias viewState: pill

    objectName: "dictation.pill"
    width: 400
    height: implicitHeight
    implicitWidth: 400
    implicitHeight: tooltipBelow ? 94 + (tooltipHeight > 0 ? 6 + tooltipHeight : 0) : 94 + tooltipOverflow
    property bool tooltipBelow: false
    readonly property real tooltipHeight: Math.ceil(tooltipArea.height)
    // How far the tooltip rises above the view's 94 points.
    readonly property real tooltipOverflow: Math.max(0, tooltipHeight - 60)

    DictationPillViewState {
        id: pill
        viewModel: root.viewModel
    }

    readonly property bool dragging: pill.visualState === "dragging"
    // Without a compositing manager the window is cut to these parts and draws them opaque.
    property bool composited: true
    readonly property list<Item> formParts: [capsule, tooltipLoader]
    readonly property real bodyRadius: pill.cornerRadius

    // The tooltip area, 6 points above the body's box. A tooltip that goes away keeps its last
    // texts while it fades and shrinks out.
    Item {
        id: tooltipArea
        objectName: shown.identifier ?? ""
        // Whole points, so the text stays sharp.
        x: Math.round((root.width - width) / 2)
        y: root.tooltipBelow ? body.y + body.height + 6 : body.y - 6 - height
        width: tooltipLoader.item ? tooltipLoader.item.width : 0
        height: tooltipLoader.item ? tooltipLoader.item.height : 0

        property string loadedView: ""
        property var shown: ({})

        function follow() {
            if (pill.tooltipView === "") {
                if (loadedView !== "" && !exit.running)
                    exit.start();
                return;
            }
            // One that returns while leaving is a new showing: a fresh view (a copy offer that
            // can copy again).
            const returning = exit.running;
            exit.stop();
            shown = { text: pill.tooltipText, severity: pill.tooltipSeverity, buttonTitle: pill.tooltipButtonTitle,
                      hasButton: pill.tooltipHasButton, identifier: pill.tooltipIdentifier };
            if (returning)
                loadedView = "";
            loadedView = pill.tooltipView;
        }
        Connections {
            target: pill
            function onTooltipChanged() { tooltipArea.follow() }
        }
        Component.onCompleted: follow()

        Loader {
            id: tooltipLoader
            objectName: "tooltip"
            anchors.bottom: parent.bottom
            // A capsule's; a taller, wrapped tooltip keeps its corners.
            readonly property real formRadius: Math.min(width, height, 40) / 2
            sourceComponent: {
                switch (tooltipArea.loadedView) {
                case "cancelled": return cancelledTooltip;
                case "instruction": return instructionTooltip;
                case "popover": return popoverTooltip;
                case "noSpeech": return noSpeechTooltip;
                case "error": return errorTooltip;
                case "actionableError": return actionableTooltip;
                case "copyOffer": return copyOfferTooltip;
                }
                return null;
            }
            // Each tooltip enters with a fade and a scale from 0.9 at its bottom edge, and
            // leaves the same way.
            onLoaded: entrance.restart()
            transform: Scale {
                id: tooltipScale
                origin.x: tooltipLoader.width / 2
                origin.y: root.tooltipBelow ? 0 : tooltipLoader.height
            }
            ParallelAnimation {
                id: entrance
                NumberAnimation { target: tooltipLoader; property: "opacity"; from: 0; to: 1; duration: 120; easing.type: Easing.OutQuad }
                NumberAnimation { target: tooltipScale; property: "xScale"; from: 0.9; to: 1; duration: 120; easing.type: Easing.OutQuad }
                NumberAnimation { target: tooltipScale; property: "yScale"; from: 0.9; to: 1; duration: 120; easing.type: Easing.OutQuad }
            }
            SequentialAnimation {
                id: exit
                ScriptAction { script: entrance.stop() }
                ParallelAnimation {
                    NumberAnimation { target: tooltipLoader; property: "opacity"; to: 0; duration: 120; easing.type: Easing.OutQuad }
                    NumberAnimation { target: tooltipScale; property: "xScale"; to: 0.9; duration: 120; easing.type: Easing.OutQuad }
                    NumberAnimation { target: tooltipScale; property: "yScale"; to: 0.9; duration: 120; easing.type: Easing.OutQuad }
                }
                ScriptAction { script: tooltipArea.loadedView = "" }
            }
        }
    }

    Component {
        id: cancelledTooltip
        DictationCancelledTooltipView { offeredWidth: root.width; onUndo: pill.tooltipAction() }
    }
    Component {
        id: instructionTooltip
        DictationTooltipView {
            prefix: root.viewModel ? root.viewModel.instructionPrefix : ""
            shortcutKeys: root.viewModel ? root.viewModel.instructionShortcutKeys : []
            suffix: root.viewModel ? root.viewModel.instructionSuffix : ""
            keyBackground: VRLColor.commonAlwaysWhite
            keyForeground: VRLColor.commonAlwaysBlack
        }
    }
    Component {
        id: popoverTooltip
        DictationPopoverTooltipView { offeredWidth: root.width; text: tooltipArea.shown.text ?? "" }
    }
    Component {
        id: noSpeechTooltip
        DictationNoSpeechTooltipView { offeredWidth: root.width; onTryAgain: pill.tooltipAction() }
    }
    Component {
        id: errorTooltip
        DictationErrorTooltipView {
            offeredWidth: root.width
            message: tooltipArea.shown.text ?? ""
            severity: tooltipArea.shown.severity ?? "info"
            hasReportProblem: tooltipArea.shown.hasButton ?? false
            onReportProblem: pill.tooltipAction()
        }
    }
    Component {
        id: actionableTooltip
        DictationActionableErrorTooltipView {
            offeredWidth: root.width
            message: tooltipArea.shown.text ?? ""
            severity: tooltipArea.shown.severity ?? "info"
            buttonTitle: tooltipArea.shown.buttonTitle ?? ""
            onAction: pill.tooltipAction()
        }
    }
    Component {
        id: copyOfferTooltip
        DictationCopyOfferTooltipView { offeredWidth: root.width; onCopyText: pill.tooltipAction() }
    }

    // The body's box: 110 x 28, bottom-centred in the 94 points of the box; the capsule sits at
    // its bottom edge.
    Item {
        id: body
        objectName: "dictation.pill.state." + pill.stateWord
        anchors.horizontalCenter: parent.horizontalCenter
        y: (root.tooltipBelow ? 94 : root.height) - height
        width: 110
        height: 28
        Accessible.role: Accessible.Button
        Accessible.name: DictationFlowTexts.text("dictation.pill.accessibility.indicator")
        Accessible.onPressAction: pill.micTap()

        Item {
            id: capsule
            objectName: "capsule"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            width: pill.bodyWidth
            height: pill.bodyHeight
            Behavior on width { NumberAnimation { duration: 120; easing.type: Easing.InOutQuad } }
            Behavior on height { NumberAnimation { duration: 120; easing.type: Easing.InOutQuad } }
            readonly property real radius: Math.min(width / 2, height / 2, 99)

            VRLGlow {
                x: 0; y: 2
                width: parent.width; height: parent.height
                glowRadius: 4.5
                cornerRadius: capsule.radius + glowRadius
                color: Qt.rgba(0, 0, 0, 0.16)
                visible: root.composited
            }
            Rectangle {
                objectName: "capsuleFill"
                anchors.fill: parent
                radius: capsule.radius
                // The translucent fill as it looks over a light desktop, where nothing blends it.
                color: root.composited ? Qt.rgba(0, 0, 0, 0.8) : Qt.rgba(0.2, 0.2, 0.2, 1)
                border.width: root.dragging ? 0 : 1
                border.color: Qt.rgba(1, 1, 1, 0.25)
            }
            // While dragged the border is dashed, 4 on and 4 off, inside the shape.
            Shape {
                objectName: "dashedBorder"
                anchors.fill: parent
                visible: root.dragging
                readonly property real r: Math.max(0, capsule.radius - 0.5)
                ShapePath {
                    strokeColor: Qt.rgba(1, 1, 1, 0.25)
                    strokeWidth: 1
                    fillColor: "transparent"
                    strokeStyle: ShapePath.DashLine
                    dashPattern: [4, 4]
                    dashOffset: 0
                    capStyle: ShapePath.FlatCap
                    joinStyle: ShapePath.MiterJoin
                    miterLimit: 10
                    startX: 0.5 + capsule.radius; startY: 0.5
                    PathLine { x: capsule.width - 0.5 - capsule.radius; y: 0.5 }
                    PathArc { x: capsule.width - 0.5; y: 0.5 + capsule.radius; radiusX: capsule.radius - 0.5; radiusY: capsule.radius - 0.5 }
                    PathLine { x: capsule.width - 0.5; y: capsule.height - 0.5 - capsule.radius }
                    PathArc { x: capsule.width - 0.5 - capsule.radius; y: capsule.height - 0.5; radiusX: capsule.radius - 0.5; radiusY: capsule.radius - 0.5 }
                    PathLine { x: 0.5 + capsule.radius; y: capsule.height - 0.5 }
                    PathArc { x: 0.5; y: capsule.height - 0.5 - capsule.radius; radiusX: capsule.radius - 0.5; radiusY: capsule.radius - 0.5 }
                    PathLine { x: 0.5; y: 0.5 + capsule.radius }
                    PathArc { x: 0.5 + capsule.radius; y: 0.5; radiusX: capsule.radius - 0.5; radiusY: capsule.radius - 0.5 }
                }
            }

            // The content layer, clipped to the capsule; it fades in once the capsule has grown.
            Item {
                id: contentLayer
                objectName: "content"
                anchors.fill: parent
                clip: true
                opacity: pill.contentOpacity
                Behavior on opacity {
                    enabled: pill.animatesExpansion
                    NumberAnimation { duration: 80; easing.type: Easing.OutQuad }
                }

                // The two icons fade into each other.
                Repeater {
                    model: ["mic", "drag"]
                    PillIcon {
                        required property string modelData
                        objectName: "icon." + modelData
                        anchors.centerIn: parent
                        width: 16; height: 16
                        opacity: pill.content === modelData ? 1 : 0
                        visible: opacity > 0
                        Behavior on opacity { NumberAnimation { duration: 120 } }
                        name: "icon.dictation." + modelData
                        color: VRLColor.commonAlwaysWhite
                    }
                }

                DictationPillCircleButton {
                    objectName: "dictation.pill.btn.cancel"
                    visible: pill.content === "handsFree"
                    x: 3
                    anchors.verticalCenter: parent.verticalCenter
                    iconType: "cancel"
                    foregroundColor: VRLColor.gray20
                    Accessible.name: DictationFlowTexts.text("dictation.pill.accessibility.cancel")
                    Accessible.ignored: !visible
                    onClicked: pill.cancel()
                }
                DictationPillCircleButton {
                    objectName: "dictation.pill.btn.accept"
                    visible: pill.content === "handsFree"
                    x: parent.width - 3 - width
                    anchors.verticalCenter: parent.verticalCenter
                    iconType: "accept"
                    foregroundColor: VRLColor.commonAlwaysWhite
                    Accessible.name: DictationFlowTexts.text("dictation.pill.accessibility.accept")
                    Accessible.ignored: !visible
                    onClicked: pill.accept()
                }

                DictationWaveformBars {
                    objectName: "wave"
                    visible: ["wave", "handsFree", "hold", "processing"].indexOf(pill.content) >= 0
                    width: 48; height: 20
                    anchors.verticalCenter: parent.verticalCenter
                    x: pill.content === "processing" ? 12 : (parent.width - width) / 2
                    level: pill.waveLevel
                    connecting: pill.waveConnecting
                    color: VRLColor.commonAlwaysWhite
                }

                Item {
                    id: spinner
                    objectName: "spinner"
                    visible: pill.content === "processing"
                    x: 12 + 48 + 6
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - x - 6
                    height: width
                    RotationAnimation on rotation {
                        running: spinner.visible
                        loops: Animation.Infinite
                        from: 0; to: 360; duration: 1000
                    }
                    Shape {
                        anchors.fill: parent
                        ShapePath {
                            strokeColor: VRLColor.commonAlwaysWhite
                            strokeWidth: 2
                            fillColor: "transparent"
                            capStyle: ShapePath.RoundCap
                            PathAngleArc {
                                centerX: spinner.width / 2; centerY: spinner.height / 2
                                radiusX: spinner.width / 2 - 1; radiusY: spinner.height / 2 - 1
                                startAngle: -90; sweepAngle: 270
                            }
                        }
                    }
                }
            }
        }

        // Clicks on the whole box, in every look but talking, processing and dragging.
        // A press that became a drag is no click, although the panel follows the pointer (so
        // the release lands where the press was) and the handler is off while the drag runs.
        property bool pressDragged: false
        TapHandler {
            enabled: pill.takesClicks
            onPressedChanged: {
                if (pressed)
                    body.pressDragged = false;
            }
            onTapped: {
                if (!body.pressDragged)
                    pill.micTap();
            }
        }
        // Drags after 10 points, in screen coordinates: the panel may move under the pointer.
        DragHandler {
            id: drag
            target: null
            dragThreshold: 10
            property point pressGlobal
            function globalOf(scenePoint) {
                const w = root.Window.window;
                return Qt.point(scenePoint.x + (w ? w.x : 0), scenePoint.y + (w ? w.y : 0));
            }
            function report() {
                const now = globalOf(centroid.scenePosition);
                pill.dragChanged(now.x - pressGlobal.x, now.y - pressGlobal.y);
            }
            // The move that crosses the threshold is a change too: it may be the only one when
            // the window system coalesces a quick drag.
            onActiveChanged: {
                if (!active)
                    return;
                body.pressDragged = true;
                pressGlobal = globalOf(centroid.scenePressPosition);
                report();
            }
            onCentroidChanged: {
                if (active)
                    report();
            }
        }
    }
}
