// One use's illustration on the welcome screen: its looping animation while selected, its grey
// picture otherwise, cross-faded.
import QtQuick
import Vorela.DesignKit
import Vorela.OnboardingFlow

Item {
    id: root

    property bool selected: false
    property string animationResource
    property string imageResource
    property real animationOffset: 0

    implicitWidth: 250
    implicitHeight: 250

    // Made while it shows, from the fade in: a hidden player keeps its frames and thread.
    Loader {
        id: animation
        y: root.animationOffset
        width: parent.width
        height: parent.height
        opacity: root.selected ? 1 : 0
        visible: opacity > 0
        active: visible
        Behavior on opacity {
            NumberAnimation { duration: 250; easing.type: Easing.InOutQuad }
        }
        sourceComponent: OnboardingAnimationView {
            objectName: "animation"
            resourceName: root.animationResource
            loops: true
            fills: false
        }
    }
    // Painted, not an Image: the first small Image of the window makes its texture atlas (8 MB).
    VRLPaintedImage {
        objectName: "image"
        anchors.fill: parent
        opacity: root.selected ? 0 : 1
        visible: opacity > 0
        source: OnboardingScreenImages.url(root.imageResource)
        Behavior on opacity {
            NumberAnimation { duration: 250; easing.type: Easing.InOutQuad }
        }
    }
}
