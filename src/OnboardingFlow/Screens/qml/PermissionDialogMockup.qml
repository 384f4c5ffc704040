// A drawn imitation of the desktop's permission alert: the permission's icon with a privacy
// badge, the title and message, and "Don’t Allow" / "Allow" faces with the Allow face pulsing.
// Nothing in it reacts to the pointer; it grows and fades in when shown.
import QtQuick
import Vorela.DesignKit

Item {
    id: root

    property string iconSystemName
    property string title
    property string message
    // "title3_18Semibold" or "body16Semibold".
    property string titleStyle: "title3_18Semibold"
    property real cardWidth: 324
    property real cornerRadius: 26
    property bool appeared: false
    property bool glow: false
    // Between the Allow face's two looks.
    property real pulse: 0
    // Screenshots show the settled look.
    property bool animated: !VRLAppearance.reduceMotion

    readonly property Item card: card

    implicitWidth: cardWidth
    implicitHeight: card.height
    Accessible.ignored: true

    Component.onCompleted: {
        if (!animated) {
            appeared = true;
            glow = true;
            pulse = 1;
            return;
        }
        appeared = true;
        glowStart.start();
    }
    Timer {
        id: glowStart
        interval: 400
        onTriggered: root.glow = true
    }

    Rectangle {
        id: shadow
        anchors.fill: card
        anchors.topMargin: 17
        anchors.bottomMargin: -17
        radius: root.cornerRadius
        color: Qt.rgba(0, 0, 0, 0.5 * 0.35)
        opacity: card.opacity
        scale: card.scale
    }

    Rectangle {
        id: card
        objectName: "card"
        anchors.centerIn: parent
        width: root.cardWidth
        height: column.implicitHeight + 36
        radius: root.cornerRadius
        color: Qt.rgba(0, 0, 0, 0.66)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.1)
        scale: root.appeared ? 1 : 0.94
        opacity: root.appeared ? 1 : 0
        Behavior on scale { enabled: root.animated; NumberAnimation { duration: 400; easing.type: Easing.InOutQuad } }
        Behavior on opacity { enabled: root.animated; NumberAnimation { duration: 400; easing.type: Easing.InOutQuad } }

        Column {
            id: column
            x: 16
            y: 20
            width: parent.width - 32
            spacing: 24

            Item {
                width: 70 + 7
                height: 70 + 7
                Rectangle {
                    objectName: "iconTile"
                    width: 70
                    height: 70
                    radius: 18
                    gradient: Gradient {
                        GradientStop { position: 0; color: Qt.rgba(0.69, 0.69, 0.706, 1) }
                        GradientStop { position: 1; color: Qt.rgba(0.557, 0.557, 0.584, 1) }
                    }
                    VRLSymbol {
                        anchors.centerIn: parent
                        name: root.iconSystemName
                        font.pixelSize: 30
                        font.weight: Font.Medium
                        color: VRLColor.commonAlwaysWhite
                    }
                }
                Rectangle {
                    objectName: "badge"
                    x: 70 - 32 + 7
                    y: 70 - 32 + 7
                    width: 32
                    height: 32
                    radius: 10
                    gradient: Gradient {
                        GradientStop { position: 0; color: Qt.rgba(0.318, 0.651, 0.988, 1) }
                        GradientStop { position: 1; color: Qt.rgba(0.153, 0.518, 0.984, 1) }
                    }
                    VRLSymbol {
                        anchors.centerIn: parent
                        name: "hand.raised.fill"
                        font.pixelSize: 15
                        font.weight: Font.Medium
                        color: VRLColor.commonAlwaysWhite
                    }
                }
            }

            Column {
                width: parent.width
                spacing: 16
                Text {
                    objectName: "title"
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: root.title
                    textFormat: Text.PlainText
                    font.pixelSize: root.titleStyle === "body16Semibold" ? 16 : 18
                    font.weight: Font.DemiBold
                    font.letterSpacing: root.titleStyle === "body16Semibold" ? -0.32 : -0.36
                    color: VRLColor.commonAlwaysWhite
                }
                Text {
                    objectName: "message"
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: root.message
                    textFormat: Text.PlainText
                    font.pixelSize: 16
                    font.weight: Font.Medium
                    font.letterSpacing: -0.32
                    color: VRLColor.textSecondary
                }
            }

            Row {
                width: parent.width
                spacing: 8
                Repeater {
                    model: ["Don\u2019t Allow", "Allow"]
                    delegate: Rectangle {
                        required property string modelData
                        required property int index
                        readonly property bool isAllow: index === 1
                        objectName: isAllow ? "allowFace" : "denyFace"
                        width: (parent.width - 8) / 2
                        height: 36
                        radius: 18
                        color: Qt.rgba(1, 1, 1, 0.06)
                        border.width: isAllow ? 1 : 0
                        border.color: Qt.rgba(VRLColor.commonElectricPrimary.r, VRLColor.commonElectricPrimary.g,
                                              VRLColor.commonElectricPrimary.b, 0.15 + 0.75 * root.pulse)
                        Rectangle {
                            // The glow of the Allow face.
                            visible: parent.isAllow
                            anchors.fill: parent
                            anchors.margins: -3
                            radius: parent.radius + 3
                            color: "transparent"
                            border.width: 3
                            border.color: Qt.rgba(VRLColor.commonElectricPrimary.r, VRLColor.commonElectricPrimary.g,
                                                  VRLColor.commonElectricPrimary.b, 0.3 * root.pulse)
                        }
                        Text {
                            anchors.centerIn: parent
                            text: parent.modelData
                            textFormat: Text.PlainText
                            font.pixelSize: 14
                            font.weight: Font.Medium
                            font.letterSpacing: -0.28
                            color: Qt.rgba(1, 1, 1, 0.85)
                        }
                    }
                }
            }
        }
    }

    // The pulse: one way in 1.2 s and back, for as long as it is shown.
    SequentialAnimation on pulse {
        running: root.animated && root.glow && root.visible
        loops: Animation.Infinite
        NumberAnimation { from: 0; to: 1; duration: 1200; easing.type: Easing.InOutQuad }
        NumberAnimation { from: 1; to: 0; duration: 1200; easing.type: Easing.InOutQuad }
    }
}
