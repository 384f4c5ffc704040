// The notification card. `content` is one object:
//   { badge: { text, icon: { system: name } | { asset: name }, style: "neutral" | "error" },
//     title, body, primaryAction: { id, label }, secondaryAction: { id, label },
//     isDismissible, autoDismissAfter (seconds), bodyLink: { id, text, handler } }
// Buttons raise the signals; the caller decides what runs. The link's own handler runs here,
// and no address ever reaches the system. Every caller text is plain text.
import QtQuick
import Vorela.AppUI.Controls
import QtQuick.Shapes
import Vorela.DesignKit

Item {
    id: root

    property var content: ({})
    readonly property var badge: content.badge ?? null
    readonly property bool hasCountdown: typeof content.autoDismissAfter === "number"
    readonly property real dismissProgress: countdown.progress
    readonly property bool isHovering: cardHover.hovered

    signal primaryAction()
    signal secondaryAction()
    signal close()
    signal autoDismiss()
    signal bodyLinkActivated(string id)

    width: 340
    implicitWidth: 340
    implicitHeight: stack.implicitHeight + 24

    Accessible.role: Accessible.Grouping
    Accessible.name: content.title ?? ""

    BannerCountdown {
        id: countdown
        autoDismissAfter: root.hasCountdown ? root.content.autoDismissAfter : 0
        hovering: cardHover.hovered
        shown: root.visible && root.Window.window !== null
        onAutoDismiss: root.autoDismiss()
    }

    // shadow2: two black shadows under the card. RectangularGlow's one fixed shader starts far
    // faster on a software renderer than DropShadow's generated blur (about 90 ms against 400 ms
    // for the first card); a glow of the blur radius around the rounded plate matches the shadow.
    VRLGlow {
        objectName: "cardShadow"
        x: 0; y: 2
        width: root.width; height: root.height
        glowRadius: 8
        cornerRadius: 20 + glowRadius
        color: Qt.rgba(0, 0, 0, 0.05)
    }
    VRLGlow {
        x: 0; y: 4
        width: root.width; height: root.height
        glowRadius: 6
        cornerRadius: 20 + glowRadius
        color: Qt.rgba(0, 0, 0, 0.09)
    }
    Rectangle {
        id: plate
        anchors.fill: parent
        radius: 20
        color: VRLColor.surface_w_100
    }

    HoverHandler { id: cardHover }

    // Rows 12 apart, the header row counting even when empty (a Column would skip it).
    Item {
        id: stack
        x: 12
        y: 12
        width: root.width - 24
        implicitHeight: actionRow.present ? actionRow.y + actionRow.height : textColumn.y + textColumn.height

        Item {
            id: headerRow
            objectName: "headerRow"
            width: parent.width
            height: Math.max(badgeItem.visible ? badgeItem.height : 0, closeButton.visible ? closeButton.height : 0)

            Rectangle {
                id: badgeItem
                objectName: "badge"
                visible: root.badge !== null
                readonly property bool isError: root.badge !== null && root.badge.style === "error"
                width: badgeRow.implicitWidth + 16
                height: badgeRow.implicitHeight + 8
                radius: 8
                color: isError ? VRLColor.commonRedBackground : VRLColor.commonElectricAccentBackground
                Accessible.role: Accessible.StaticText
                Accessible.ignored: !visible
                Accessible.name: root.badge?.text ?? ""

                Row {
                    id: badgeRow
                    x: 8
                    y: 4
                    spacing: 4
                    VRLSymbol {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: root.badge?.icon?.system !== undefined
                        name: root.badge?.icon?.system ?? ""
                        font: VRLTextStyle.size1Medium.font
                        color: badgeItem.isError ? VRLColor.commonRed : VRLColor.textPrimary
                    }
                    Item {
                        id: assetIcon
                        objectName: "badgeAsset"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: assetName.length > 0
                        width: 16
                        height: 16
                        // Names of the module's own images: never a path.
                        readonly property string assetName: {
                            const name = root.badge?.icon?.asset ?? "";
                            return /^[A-Za-z0-9_.-]+$/.test(name) && name.indexOf("..") < 0 ? name : "";
                        }
                        readonly property url picture: assetName.length > 0 ? "qrc:/qt-project.org/imports/Vorela/AppUI/Controls/assets/" + assetName + ".svg" : ""
                        readonly property color tint: badgeItem.isError ? VRLColor.commonRed : VRLColor.textPrimary
                        // The overlay is a shader: where the scene graph runs none, the tinted picture is painted.
                        Loader {
                            anchors.fill: parent
                            active: VRLGraphics.shaderEffects
                            sourceComponent: Item {
                                Image {
                                    id: assetImage
                                    anchors.fill: parent
                                    source: assetIcon.picture
                                    sourceSize: Qt.size(16, 16)
                                    fillMode: Image.PreserveAspectFit
                                    visible: false
                                }
                                VRLColorOverlay {
                                    anchors.fill: parent
                                    source: assetImage
                                    color: assetIcon.tint
                                }
                            }
                        }
                        Loader {
                            anchors.fill: parent
                            active: !VRLGraphics.shaderEffects
                            sourceComponent: VRLPaintedImage {
                                source: assetIcon.picture
                                tinted: true
                                color: assetIcon.tint
                            }
                        }
                    }
                    VRLText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.badge?.text ?? ""
                        textStyle: VRLTextStyle.size1Medium
                        color: VRLColor.textPrimary
                    }
                }
            }

            Item {
                id: closeButton
                objectName: "closeButton"
                visible: root.content.isDismissible === true
                anchors.right: parent.right
                width: 24
                height: 24
                Accessible.role: Accessible.Button
                Accessible.ignored: !visible
                Accessible.name: BannerText.appString("common.dismiss")
                Accessible.onPressAction: root.close()

                property real shownProgress: countdown.progress
                Behavior on shownProgress { NumberAnimation { duration: 100 } }

                Rectangle {
                    anchors.fill: parent
                    radius: 12
                    color: "transparent"
                    border.color: VRLColor.borderPrimary
                    border.width: 1
                }
                Shape {
                    objectName: "progressRing"
                    anchors.fill: parent
                    visible: root.hasCountdown
                    ShapePath {
                        strokeColor: VRLColor.textPrimary
                        strokeWidth: 1
                        fillColor: "transparent"
                        capStyle: ShapePath.RoundCap
                        PathAngleArc {
                            centerX: 12; centerY: 12; radiusX: 12; radiusY: 12
                            startAngle: -90
                            sweepAngle: BannerText.arcEndAngle(closeButton.shownProgress) + 90
                        }
                    }
                }
                VRLSymbol {
                    anchors.centerIn: parent
                    name: "xmark"
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    color: VRLColor.textSecondary
                }
                TapHandler {
                    // The hit area is the circle.
                    onTapped: (point) => {
                        const dx = point.position.x - 12, dy = point.position.y - 12;
                        if (dx * dx + dy * dy <= 144)
                            root.close();
                    }
                }
            }
        }

        Column {
            id: textColumn
            objectName: "textColumn"
            y: headerRow.height + 12
            width: parent.width
            spacing: 4
            VRLText {
                objectName: "title"
                width: parent.width
                text: root.content.title ?? ""
                textStyle: VRLTextStyle.size2Semibold
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            VRLText {
                objectName: "body"
                width: parent.width
                readonly property var bodyLink: root.content.bodyLink ?? null
                text: bodyLink ? BannerText.linkedBody(root.content.body ?? "", bodyLink.text ?? "", bodyLink.id ?? "")
                               : (root.content.body ?? "")
                // Only our own escaped markup is ever styled.
                textFormat: bodyLink ? Text.StyledText : Text.PlainText
                textStyle: VRLTextStyle.size2Regular
                linkColor: VRLColor.blue30
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: root.content.body ?? ""
                // Whatever address comes back, only the link's own handler runs.
                onLinkActivated: (address) => {
                    if (typeof bodyLink?.handler === "function")
                        bodyLink.handler();
                    root.bodyLinkActivated(bodyLink?.id ?? "");
                }
                HoverHandler {
                    cursorShape: parent.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.ArrowCursor
                }
            }
        }

        Item {
            id: actionRow
            objectName: "actionRow"
            y: textColumn.y + textColumn.height + 12
            readonly property bool present: root.content.primaryAction !== undefined && root.content.primaryAction !== null
                                             || root.content.secondaryAction !== undefined && root.content.secondaryAction !== null
            visible: present
            width: parent.width
            height: present ? actions.height + 4 : 0
            Row {
                id: actions
                y: 4
                anchors.right: parent.right
                spacing: 8
                BannerActionButton {
                    objectName: "secondaryButton"
                    visible: root.content.secondaryAction !== undefined && root.content.secondaryAction !== null
                    label: root.content.secondaryAction?.label ?? ""
                    textColor: VRLColor.textPrimary
                    restColor: VRLColor.surface_10_80
                    hoverColor: VRLAppearance.dark ? Qt.rgba(54 / 255, 54 / 255, 54 / 255, 1) : Qt.rgba(224 / 255, 224 / 255, 224 / 255, 1)
                    onClicked: root.secondaryAction()
                }
                BannerActionButton {
                    objectName: "primaryButton"
                    visible: root.content.primaryAction !== undefined && root.content.primaryAction !== null
                    label: root.content.primaryAction?.label ?? ""
                    textColor: VRLColor.commonAlwaysWhite
                    restColor: VRLColor.commonElectricPrimary
                    hoverColor: VRLAppearance.dark ? Qt.rgba(68 / 255, 84 / 255, 227 / 255, 1) : Qt.rgba(49 / 255, 67 / 255, 224 / 255, 1)
                    onClicked: root.primaryAction()
                }
            }
        }
    }
}
