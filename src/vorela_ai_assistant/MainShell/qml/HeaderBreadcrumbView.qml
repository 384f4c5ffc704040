// The page header's breadcrumb: the parent page as a clickable crumb and a chevron while there
// is a trail parent, then the current page's title.
import QtQuick
import Vorela.DesignKit

Row {
    id: root

    // Empty: no parent crumb.
    property string parentTitle: ""
    property string currentTitle: ""
    signal tapParent()

    readonly property bool hasParent: parentTitle !== ""
    spacing: 8

    Item {
        id: parentCrumb
        objectName: "breadcrumb.parent"
        visible: root.hasParent
        width: parentLabel.implicitWidth
        height: parentLabel.implicitHeight
        anchors.verticalCenter: parent.verticalCenter
        opacity: mouse.pressed ? 0.6 : 1
        Accessible.role: Accessible.Button
        Accessible.name: root.parentTitle
        Accessible.onPressAction: root.tapParent()

        VRLText {
            id: parentLabel
            text: root.parentTitle
            textStyle: VRLTextStyle.size3Semibold
            color: mouse.containsMouse ? VRLColor.textPrimary : VRLColor.textSecondary
            Accessible.ignored: true
            Behavior on color { ColorAnimation { duration: 100; easing.type: Easing.InOutQuad } }
        }
        MouseArea {
            id: mouse
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: root.tapParent()
        }
    }
    VRLSymbol {
        objectName: "breadcrumb.chevron"
        visible: root.hasParent
        anchors.verticalCenter: parent.verticalCenter
        name: "chevron.right"
        font.pixelSize: 11
        font.weight: Font.DemiBold
        color: VRLColor.textSecondary
        Accessible.ignored: true
    }
    VRLText {
        objectName: "breadcrumb.current"
        anchors.verticalCenter: parent.verticalCenter
        text: root.currentTitle
        textStyle: VRLTextStyle.size3Semibold
        color: VRLColor.textPrimary
        Accessible.role: Accessible.Heading
    }
}
