// The card that opens the user's library on the web; the whole card takes the click. A "new"
// badge shows until the badge's end date by the view model's clock.
import QtQuick
import Vorela.AppUI
import Vorela.DesignKit

FormGroup {
    id: root

    property QtObject viewModel

    objectName: "tts.settings.library.btn"
    Accessible.role: Accessible.Button
    Accessible.name: title.text
    Accessible.onPressAction: open()
    highlighted: hover.hovered
    implicitHeight: label.implicitHeight + 24
    Behavior on highlighted { enabled: false }

    function open() {
        if (viewModel)
            viewModel.openLibrary();
    }

    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
    TapHandler { onTapped: root.open() }

    Row {
        id: label
        x: 12
        y: 12
        width: root.width - 24
        spacing: 8
        Rectangle {
            width: 38
            height: 38
            radius: 8
            color: Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, 0.05)
            anchors.verticalCenter: parent.verticalCenter
            TextToSpeechIcon {
                anchors.centerIn: parent
                width: 20
                height: 20
                name: "vrl.library"
                color: VRLColor.textPrimary
            }
        }
        Column {
            id: texts
            spacing: 2
            width: label.width - 38 - 20 - 3 * label.spacing
            anchors.verticalCenter: parent.verticalCenter
            Row {
                spacing: 4
                VRLText {
                    id: title
                    text: root.viewModel ? root.viewModel.text("tts.settings.library.title") : ""
                    textStyle: VRLTextStyle.size2Semibold
                    color: VRLColor.textPrimary
                }
                Rectangle {
                    objectName: "tts.settings.library.badge"
                    visible: root.viewModel ? root.viewModel.showsLibraryBadge() : false
                    anchors.verticalCenter: parent.verticalCenter
                    width: badge.implicitWidth + 12
                    height: badge.implicitHeight + 4
                    radius: height / 2
                    color: VRLColor.commonElectricBackground
                    VRLText {
                        id: badge
                        anchors.centerIn: parent
                        text: root.viewModel ? root.viewModel.text("tts.settings.library.badge.new") : ""
                        textStyle: VRLTextStyle.size1Medium
                        color: VRLColor.commonElectricTiny
                    }
                }
            }
            VRLText {
                width: parent.width
                wrapMode: Text.Wrap
                text: root.viewModel ? root.viewModel.text("tts.settings.library.subtitle") : ""
                textStyle: VRLTextStyle.size1Medium
                color: VRLColor.textSecondary
            }
        }
        TextToSpeechIcon {
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: 20
            name: "vrl.arrow.up.forward"
            color: VRLColor.textPrimary
        }
    }
}
