// One recovery action of the accessibility card: a full-width capsule button.
import QtQuick
import Vorela.OnboardingFlow

OnboardingPlainButton {
    id: root

    property string title
    readonly property bool isHovered: hovered

    text: title
    implicitHeight: 40
    // A hidden action is no control a screen reader should find.
    Accessible.ignored: !visible

    contentItem: PermissionCardButtonLabel {
        title: root.title
        isHovered: root.isHovered
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
