// One use's illustration on the welcome screen: its looping animation while selected, its grey
// picture otherwise, cross-faded.
import QtQuick
import Vorela.OnboardingFlow

Item {
    id: root

    property bool selected: false
    property string animationResource
    property string imageResource
    property real animationOffset: 0

    implicitWidth: 250
    implicitHeight: 250

    OnboardingAnimationView {
        objectName: "animation"
        y: root.animationOffset
        width: parent.width
        height: parent.height
        opacity: root.selected ? 1 : 0
        visible: opacity > 0
        resourceName: root.animationResource
        loops: true
        fills: false
        Behavior on opacity {
            NumberAnimation { duration: 250; easing.type: Easing.InOutQuad }
        }
    }
    Image {
        objectName: "image"
        anchors.fill: parent
        opacity: root.selected ? 0 : 1
        visible: opacity > 0
        source: OnboardingScreenImages.url(root.imageResource)
        sourceSize: Qt.size(250, 250)
        fillMode: Image.PreserveAspectFit
        Behavior on opacity {
            NumberAnimation { duration: 250; easing.type: Easing.InOutQuad }
        }
    }
}
