// A rounded rectangle of one colour, without a border, looking as a `Rectangle`.
// While it is opaque on screen it is drawn as an unblended middle and an antialiased rim: the
// scene graph draws the middle in its opaque pass, so nothing it covers is shaded beneath it,
// and only the rim is blended. With OpenGL each frame draws the whole window: a card over a page
// had every layer under it shaded again in every frame of its animation.
import QtQuick

Item {
    id: root

    property real radius: 0
    property color color: "white"

    // The middle: all but a point along the edges and the corners' squares.
    readonly property real corner: Math.ceil(radius) + 1
    // Drawn over the rim while anything above it fades, the middle would show through.
    readonly property bool opaqueOnScreen: {
        for (let item = root; item; item = item.parent) {
            if (item.opacity !== 1)
                return false
        }
        return true
    }
    readonly property bool split: opaqueOnScreen && color.a === 1 && width > 2 * corner && height > 2 * corner

    // The rim: the corners and the antialiased edges; the middle, drawn over it, hides the rest.
    Rectangle {
        anchors.fill: parent
        radius: root.radius
        color: root.split ? "transparent" : root.color
        border.width: root.split ? root.corner + 1 : 0
        border.color: root.color
    }
    Repeater {
        model: root.split ? [Qt.rect(root.corner, 1, root.width - 2 * root.corner, root.height - 2),
                             Qt.rect(1, root.corner, root.corner - 1, root.height - 2 * root.corner),
                             Qt.rect(root.width - root.corner, root.corner, root.corner - 1,
                                     root.height - 2 * root.corner)] : []
        Rectangle {
            required property rect modelData
            x: modelData.x
            y: modelData.y
            width: modelData.width
            height: modelData.height
            color: root.color
            antialiasing: false
        }
    }
}
