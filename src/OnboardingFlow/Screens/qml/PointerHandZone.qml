// Shared by a control floating over the sample text and the text itself: the text shows the
// pointing hand while the pointer is over the marked control. The marker goes with its item.
import QtQuick

QtObject {
    property Item markerItem: null
}
