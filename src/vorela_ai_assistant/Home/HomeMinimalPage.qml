// Home's page until the module's own views land: the loading, failure and empty states over
// the view model, so the window opens on Home and its history loads.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Item {
    id: page
    required property QtObject viewModel

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 12

        Label {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Home")
            font.pixelSize: 22
            Accessible.role: Accessible.Heading
        }
        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            running: page.viewModel.isInitialLoading
            visible: running
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            visible: page.viewModel.loadFailed
            text: qsTr("Your history could not be loaded.")
        }
        Button {
            Layout.alignment: Qt.AlignHCenter
            visible: page.viewModel.loadFailed
            text: qsTr("Try Again")
            onClicked: page.viewModel.retryLoad()
        }
    }
}
