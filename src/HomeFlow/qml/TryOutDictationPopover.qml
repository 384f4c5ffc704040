// The dictation try-out: the user dictates into the card's own text area with their shortcut;
// the model follows the live dictation and fills the text.
import QtQuick
import Vorela.AppUI
import Vorela.DesignKit

TryOutModalCard {
    id: root

    property QtObject model
    readonly property string phase: model ? model.phase : "idle"

    objectName: "tryOutDictation"
    title: pageModel ? pageModel.text("home.tryOut.title", "Try dictation") : ""
    subtitle: !pageModel ? ""
        : model && model.errorMessage.length > 0 ? model.errorMessage
        : keys.length === 0 ? pageModel.dictateTryOutUnsetText
        : phase === "dictating" ? pageModel.text(model.isHoldSession ? "home.tryOut.activeHoldPrefix" : "home.tryOut.activeTapPrefix",
                                                 model.isHoldSession ? "Release" : "Press")
                                  + " " + keys.join(" ") + " " + pageModel.text("home.tryOut.activeSuffixStop", "to stop")
        : pageModel.text(pageModel.dictateShortcutsSameKey ? "home.tryOut.holdOrDoubleTap" : "home.featureCard.hold", "Hold to dictate")
    keys: pageModel ? pageModel.holdToDictateKeys : []
    onClose: model.hide()

    // Built anew at each showing, so it takes the focus as it appears. Text from the live
    // dictation arrives through the binding and is not cut; typing and pasting stop at the limit.
    Loader {
        active: root.visible
        width: parent.width
        height: 104
        sourceComponent: EditableTextView {
            id: area
            objectName: "tryOutText"
            textFont: Qt.font({ pixelSize: 14 })
            textColor: VRLColor.textPrimary
            placeholderColor: VRLColor.textTertiary
            placeholderText: !root.pageModel ? "" : root.pageModel.text(root.phase === "dictating" ? "home.tryOut.placeholder.talking"
                : root.phase === "processing" ? "home.tryOut.placeholder.processing" : "home.tryOut.placeholder.idle",
                root.phase === "dictating" ? "Listening…" : root.phase === "processing" ? "Transcribing…" : "Your words appear here")
            focusOnAppear: true
            characterLimit: 2000
            // A Binding outlives the view's own writes to `text`.
            Binding { target: area; property: "text"; value: root.model ? root.model.text : "" }
            onTextEdited: (edited) => { if (root.model && root.model.text !== edited) root.model.text = edited; }
        }
    }
}
