// The dictionary's empty state: a picture and one line, centred in all the space offered.
import QtQuick
import Vorela.DesignKit
import Vorela.DictationFlow

Item {
    id: root

    property string messageKey

    Column {
        anchors.centerIn: parent
        width: parent.width
        spacing: 16
        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 120
            height: 120
            source: "qrc:/qt-project.org/imports/Vorela/DictationFlow/assets/dictionary.empty.state.svg"
            sourceSize: Qt.size(120, 120)
            Accessible.ignored: true
        }
        VRLText {
            objectName: "dictation.dictionary.emptyState.message"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: DictionaryText.text(root.messageKey)
            textStyle: VRLTextStyle.size2Regular
            color: VRLColor.textSecondary
        }
    }
}
