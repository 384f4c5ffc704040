// The warning card of a missing microphone permission. "Grant Permission" raises
// `grantPermission`, the close control `dismiss`; the caller decides what follows and removes it.
import QtQuick
import Vorela.AppUI.Controls

BannerCardView {
    id: root

    signal grantPermission()
    signal dismiss()

    objectName: "onboarding.microphonePermissionError"
    content: ({
        badge: { text: "Action required", icon: { system: "exclamationmark.triangle.fill" }, style: "error" },
        title: "Microphone Permission",
        body: "Vorela needs microphone access to dictate.",
        primaryAction: { id: "grant_permission", label: "Grant Permission" },
        isDismissible: true
    })
    onPrimaryAction: root.grantPermission()
    onClose: root.dismiss()
}
