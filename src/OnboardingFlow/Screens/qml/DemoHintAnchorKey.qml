// Where the demo's hint targets are: the click prompt's box, the shortcut hint's info icon and its
// key cap. Views publish their own item under a slot and the screen's overlay places its hints
// beside them; a later publisher of a slot replaces the earlier one.
import QtQuick

QtObject {
    property Item clickBox: null
    property Item infoIcon: null
    property Item keyCap: null

    function publish(slot, item) {
        this[slot] = item;
    }
    // Only the item that holds a slot gives it up.
    function withdraw(slot, item) {
        if (this[slot] === item)
            this[slot] = null;
    }
}
