// A group of rows on a faint rounded fill; the rows bring their own padding.
import QtQuick
import Vorela.DesignKit

Rectangle {
    id: root

    default property alias content: column.data

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight
    radius: 16
    color: Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, 0.03)

    Column {
        id: column
        width: root.width
        spacing: 0
    }
}
