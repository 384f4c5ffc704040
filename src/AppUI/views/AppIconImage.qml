// An installed application's icon by desktop id (from its desktop entry and the icon theme);
// nothing for an id that names no installed application. Decorative: callers name the control.
import QtQuick
import Vorela.AppUI

Image {
    property string desktopID

    source: desktopID.length > 0 ? AppUIViews.appIconSource(desktopID) : ""
    sourceSize: Qt.size(width > 0 ? width : 64, height > 0 ? height : 64)
    fillMode: Image.PreserveAspectFit
    Accessible.ignored: true
}
