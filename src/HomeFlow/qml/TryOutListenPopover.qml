// The listening try-out: a sample text to select and read aloud with the listen shortcut. The
// card starts no playback itself; every opening starts again from the sample.
import QtQuick
import Vorela.AppUI
import Vorela.DesignKit

TryOutModalCard {
    id: root

    property QtObject model

    objectName: "tryOutListen"
    title: pageModel ? pageModel.text("home.tryOutListen.title", "Try listening") : ""
    keys: pageModel ? pageModel.listenKeys : []
    subtitle: !pageModel ? "" : keys.length > 0 ? pageModel.text("home.featureCard.listen.prefix", "Select text and press")
                                                : pageModel.listenTryOutUnsetText
    onClose: model.isVisible = false

    // Built anew at each opening: the sample comes back and the user's edits last until it closes.
    Loader {
        active: root.visible
        width: parent.width
        height: 104
        sourceComponent: EditableTextView {
            objectName: "tryOutSample"
            property string sampleText: root.pageModel ? root.pageModel.text("home.tryOutListen.sampleText",
                "Select this sentence and press your listening shortcut to hear it read aloud.") : ""
            text: sampleText
            textFont: Qt.font({ pixelSize: 14 })
            textColor: VRLColor.textPrimary
            placeholderColor: VRLColor.textTertiary
            characterLimit: 2000
            onTextEdited: (edited) => { sampleText = edited; }
        }
    }
}
