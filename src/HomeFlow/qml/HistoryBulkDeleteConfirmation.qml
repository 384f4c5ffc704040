// Asks before the selection is deleted. Escape, Cancel and a click beside the card cancel; only
// the Delete button confirms.
import QtQuick

HomeConfirmDialog {
    id: root

    property QtObject pageModel
    property int count: 0
    signal cancel()
    signal confirm()

    function t(key, fallback) { return pageModel ? pageModel.text(key, fallback) : fallback; }

    objectName: "bulkDeleteConfirmation"
    dismissOnBackdrop: true
    destructive: true
    title: pageModel ? pageModel.format("home.history.bulkDelete.title", "Delete %lld items?", count) : ""
    message: t("home.history.bulkDelete.message",
               "They'll be permanently removed from your history. This action cannot be undone")
    cancelText: t("home.history.bulkDelete.cancel", "Cancel")
    confirmText: t("home.history.bulkDelete.confirm", "Delete")
    onCancelled: root.cancel()
    onConfirmed: root.confirm()
}
