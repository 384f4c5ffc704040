// The card that leads to the web library; its dismiss button stands in for a named action.
import QtQuick
import Vorela.DesignKit

Rectangle {
    id: root

    property QtObject pageModel
    signal open()
    signal dismiss()

    function t(key, fallback) { return pageModel ? pageModel.text(key, fallback) : fallback; }

    objectName: "home.library.card"
    implicitHeight: 72
    radius: 16
    color: VRLColor.surface_0_80
    Accessible.role: Accessible.Button
    Accessible.name: t("home.library.card.accessibilityLabel", "Open your library on the web")
    Accessible.description: t("home.library.card.hint", "Opens in your browser")
    Accessible.onPressAction: root.open()

    Rectangle {
        anchors.fill: parent
        radius: parent.radius
        color: Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, 0.04)
        opacity: cardHover.hovered ? 1 : 0
    }
    Column {
        x: 16
        width: parent.width - 32 - closer.width
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        VRLText {
            width: parent.width
            elide: Text.ElideRight
            text: root.t("home.library.card.title", "Your library, on the web")
            textStyle: VRLTextStyle.size2Semibold
        }
        VRLText {
            width: parent.width
            elide: Text.ElideRight
            text: root.t("home.library.card.subtitle", "Everything you listened to, on any device")
            textStyle: VRLTextStyle.size1Regular
            color: VRLColor.textSecondary
        }
    }
    HoverHandler { id: cardHover }
    TapHandler { onTapped: root.open() }
    HomeIconButton {
        id: closer
        objectName: "home.library.card.dismiss"
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        symbol: "xmark"
        symbolSize: 13
        accessibleName: root.t("home.library.card.dismiss", "Dismiss")
        onClicked: root.dismiss()
    }
}
