// The dictation try-out: the user dictates into the card's own text area with their shortcut;
// the model follows the live dictation and fills the text.
import QtQuick
import Vorela.DesignKit

TryOutModalCard {
    id: root

    property QtObject model
    readonly property string phase: model ? model.phase : "idle"

    objectName: "tryOutDictation"
    title: pageModel ? pageModel.text("home.tryOut.title", "Try dictation") : ""
    subtitle: !pageModel ? ""
        : model && model.errorMessage.length > 0 ? model.errorMessage
        : keys.length === 0 ? pageModel.text("home.tryOut.dictation.unset", "Set a dictation shortcut to try it")
        : phase === "dictating" ? pageModel.text(model.isHoldSession ? "home.tryOut.activeHoldPrefix" : "home.tryOut.activeTapPrefix",
                                                 model.isHoldSession ? "Release" : "Press")
                                  + " " + keys.join(" ") + " " + pageModel.text("home.tryOut.activeSuffixStop", "to stop")
        : pageModel.text(pageModel.dictateShortcutsSameKey ? "home.tryOut.holdOrDoubleTap" : "home.featureCard.hold", "Hold to dictate")
    keys: pageModel ? pageModel.holdToDictateKeys : []
    onClose: model.hide()

    TextEdit {
        objectName: "tryOutText"
        anchors.fill: parent
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
        font.pixelSize: 14
        color: VRLColor.textPrimary
        text: root.model ? root.model.text : ""
        // Only while shown: a hidden card keeps no keys from the page.
        focus: root.visible
        onTextChanged: if (root.model && root.model.text !== text) root.model.text = text
        VRLText {
            visible: parent.text.length === 0
            text: !root.pageModel ? "" : root.pageModel.text(root.phase === "dictating" ? "home.tryOut.placeholder.talking"
                : root.phase === "processing" ? "home.tryOut.placeholder.processing" : "home.tryOut.placeholder.idle",
                root.phase === "dictating" ? "Listening…" : root.phase === "processing" ? "Transcribing…" : "Your words appear here")
            textStyle: VRLTextStyle.size2Regular
            color: VRLColor.textTertiary
        }
    }
}
