// The two try-out cards side by side: dictate anywhere and listen anywhere, each with its
// shortcut's key caps (or a hint that none is set).
import QtQuick
import Vorela.AppUI.Controls
import Vorela.DesignKit

Row {
    id: root

    property QtObject pageModel

    objectName: "featureCards"
    spacing: 8

    FeatureCard {
        objectName: "featureCard.dictate"
        cardId: "dictate_anywhere"
        placementIndex: 0
        title: root.pageModel ? root.pageModel.text(root.pageModel.dictateShortcutsSameKey ? "home.featureCard.holdOrTap" : "home.featureCard.hold", "Hold to dictate") : ""
        unsetText: root.pageModel ? root.pageModel.dictateUnsetText : ""
        keys: root.pageModel ? root.pageModel.holdToDictateKeys : []
        picture: "mic.fill"
        onTryOut: root.pageModel.showDictationTryOut()
    }
    FeatureCard {
        objectName: "featureCard.listen"
        cardId: "listen_anywhere"
        placementIndex: 1
        title: root.pageModel ? root.pageModel.text("home.featureCard.listen.prefix", "Select text and press") : ""
        unsetText: root.pageModel ? root.pageModel.listenUnsetText : ""
        keys: root.pageModel ? root.pageModel.listenKeys : []
        picture: "speaker.wave.2"
        onTryOut: root.pageModel.showListeningTryOut()
    }

    component FeatureCard: Rectangle {
        id: card
        property string cardId
        property int placementIndex
        property string title
        property string unsetText
        property var keys: []
        property string picture
        signal tryOut()
        width: (root.width - root.spacing) / 2
        height: 64
        radius: 16
        clip: true
        color: VRLColor.surface_0_80
        Accessible.role: Accessible.Button
        Accessible.name: keys.length > 0 ? title + " " + keys.join(" ") : unsetText
        Accessible.onPressAction: card.clicked()
        function clicked() {
            root.pageModel.featureCardClicked(cardId, placementIndex);
            card.tryOut();
        }
        Component.onCompleted: if (root.pageModel) root.pageModel.featureCardShown(cardId, placementIndex)
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, 0.04)
            opacity: cardHover.hovered ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.InOutQuad } }
        }
        Rectangle {
            width: 74
            height: 64
            color: Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, 0.04)
            Text {
                anchors.centerIn: parent
                text: VRLSymbols.glyph(card.picture)
                font.pixelSize: 24
                color: VRLColor.textSecondary
            }
        }
        Row {
            x: 74 + 12
            width: parent.width - x - 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            VRLText {
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, parent.width - (caps.visible ? caps.width + 8 : 0))
                text: card.keys.length > 0 ? card.title : card.unsetText
                maximumLineCount: card.keys.length > 0 ? 1 : 2
                wrapMode: Text.WordWrap
                elide: Text.ElideRight
                textStyle: VRLTextStyle.size3Medium
            }
            KeyboardShortcutDisplay {
                id: caps
                visible: card.keys.length > 0
                anchors.verticalCenter: parent.verticalCenter
                keys: card.keys
                keySize: 24
                highlighted: false
                pressed: false
                showSeparator: false
                style: "keycap"
            }
        }
        HoverHandler { id: cardHover }
        TapHandler { onTapped: card.clicked() }
    }
}
