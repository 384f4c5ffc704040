// Keeps the vertical scroll indicator of `target` (a ScrollView, or a Flickable with an attached
// ScrollBar) 12 clear of its top and bottom edges: the track and the handle's travel move in, the
// scrolled content keeps its own margins. One line: ScrollIndicatorVerticalMargins { target: view }
import QtQuick
import QtQuick.Controls

QtObject {
    id: root

    required property Item target
    readonly property real margin: 12
    // Any style's bar (each style's ScrollBar is a type of its own).
    readonly property Item bar: target ? target.ScrollBar.vertical : null

    // On top of the style's own padding (the handle's travel) and in place of its insets (the track).
    readonly property Binding topPadding: Binding {
        target: root.bar
        property: "topPadding"
        value: root.bar ? root.bar.padding + root.margin : 0
    }
    readonly property Binding bottomPadding: Binding {
        target: root.bar
        property: "bottomPadding"
        value: root.bar ? root.bar.padding + root.margin : 0
    }
    readonly property Binding topInset: Binding {
        target: root.bar
        property: "topInset"
        value: root.margin
    }
    readonly property Binding bottomInset: Binding {
        target: root.bar
        property: "bottomInset"
        value: root.margin
    }
}
