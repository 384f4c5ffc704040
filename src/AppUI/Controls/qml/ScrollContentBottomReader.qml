// Reports the bottom edge of its parent (the scrolled content) to `fade`, in the fade's
// coordinates, as the content moves or resizes.
import QtQuick
import Vorela.AppUI.Controls

Item {
    id: reader

    property Item fade
    readonly property Item target: parent
    property real contentBottom: Infinity

    function update() {
        if (!fade || !target)
            return;
        // Depend on everything that moves the content.
        contentBottom = target.mapToItem(fade, 0, target.height).y;
    }

    Connections {
        target: reader.target
        function onHeightChanged() { reader.update(); }
        function onYChanged() { reader.update(); }
    }
    Connections {
        target: reader.target ? reader.target.parent : null
        function onYChanged() { reader.update(); }
    }
    Component.onCompleted: {
        update();
        if (fade)
            fade.addReader(reader);
    }
    Component.onDestruction: if (fade) fade.removeReader(reader)
}
