// A button drawn only by its label: no bezel, no highlight. Screen readers press it like a
// click; a disabled one ignores both.
import QtQuick
import QtQuick.Templates as T

T.AbstractButton {
    id: root

    implicitWidth: contentItem ? contentItem.implicitWidth : 0
    implicitHeight: contentItem ? contentItem.implicitHeight : 0
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    padding: 0

    Accessible.role: Accessible.Button
    Accessible.name: text
}
