// One settings row of the listening page: a shared row padded by 12, its control at the trailing
// end; a disabled row does not react and is drawn at half opacity.
import QtQuick
import Vorela.AppUI.Controls

Item {
    id: root

    property string title
    property var subtitle
    default property alias trailing: row.trailing

    implicitHeight: row.implicitHeight + 24
    opacity: enabled ? 1.0 : 0.5

    SettingsRow {
        id: row
        x: 12
        y: 12
        width: root.width - 24
        height: root.height - 24
        title: root.title
        subtitle: root.subtitle
    }
}
