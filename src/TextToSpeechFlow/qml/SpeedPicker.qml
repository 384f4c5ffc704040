// The listening speed: a drop-down of the offered speeds, titled by the section model. The items
// are replaced only when their titles change; the selection follows the first item within 0.001
// of the speed and keeps what it shows when none is; choosing the shown speed writes nothing.
import QtQuick
import QtQuick.Controls
import Vorela.AppUI

ComboBox {
    id: root

    property QtObject settingsState
    property QtObject sectionModel
    property var speeds: []

    implicitWidth: 120
    Accessible.name: displayText
    model: []

    function update() {
        if (!sectionModel || !settingsState)
            return;
        const titles = sectionModel.speedTitles;
        const same = titles.length === model.length && titles.every((title, i) => title === model[i]);
        speeds = sectionModel.displaySpeeds;
        if (!same)
            model = titles;
        for (let i = 0; i < speeds.length; ++i) {
            if (Math.abs(speeds[i] - settingsState.currentSpeed) < 0.001) {
                if (currentIndex !== i)
                    currentIndex = i;
                return;
            }
        }
    }

    Component.onCompleted: update()
    Connections {
        target: root.sectionModel
        function onSpeedsChanged() { root.update(); }
    }
    onActivated: index => {
        const speed = speeds[index];
        if (speed !== undefined && Math.abs(speed - settingsState.currentSpeed) >= 0.001)
            settingsState.currentSpeed = speed;
    }
    Connections {
        target: root.popup
        function onAboutToShow() {
            if (root.sectionModel)
                root.sectionModel.speedPickerOpened();
        }
    }
    ControlHoverLift { anchors.fill: parent }
}
