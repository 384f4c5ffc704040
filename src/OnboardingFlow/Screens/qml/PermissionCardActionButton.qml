// One recovery action of the accessibility card: a full-width capsule button.
import QtQuick

Item {
    id: root

    property string title
    property bool isHovered: hover.hovered
    signal clicked()

    implicitHeight: 40
    Accessible.role: Accessible.Button
    Accessible.name: title
    // A hidden action is no control a screen reader should find.
    Accessible.ignored: !visible
    Accessible.onPressAction: root.clicked()

    PermissionCardButtonLabel {
        anchors.fill: parent
        title: root.title
        isHovered: root.isHovered
    }
    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
    TapHandler { onTapped: root.clicked() }
}
