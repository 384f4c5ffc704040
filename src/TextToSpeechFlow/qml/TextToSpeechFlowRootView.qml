// The listening page as the main window shows it. Leaving the page (hidden or destroyed) ends
// any shortcut recording; the settings rows react to changes only while it is shown.
import QtQuick

Item {
    id: root

    property QtObject viewModel
    property QtObject statsState
    property QtObject sectionModel
    property QtObject pickerModel

    objectName: "tts.page"

    function leave() {
        if (viewModel)
            viewModel.stopRecordingFromPage();
    }

    onVisibleChanged: {
        if (sectionModel)
            sectionModel.active = visible;
        if (!visible)
            leave();
    }
    Component.onCompleted: {
        if (sectionModel)
            sectionModel.active = visible;
    }
    Component.onDestruction: {
        if (sectionModel)
            sectionModel.active = false;
        leave();
    }

    TextToSpeechMainPage {
        anchors.fill: parent
        viewModel: root.viewModel
        statsState: root.statsState
        sectionModel: root.sectionModel
        pickerModel: root.pickerModel
    }
}
