// A titled group of model rows on a faint rounded panel, a divider between rows. Each row's
// actions come back with its entry; `isDeleteDisabled` is a function of the entry.
import QtQuick
import Vorela.DesignKit
import Vorela.AppUI.Controls

Column {
    id: root

    property string title
    property var entries: []
    property var isDeleteDisabled: function(entry) { return false; }
    property var deleteDisabledHelp
    signal download(var entry)
    signal cancelDownload(var entry)
    signal deleteModel(var entry)

    spacing: 8
    Accessible.role: Accessible.List
    Accessible.name: title

    VRLText {
        objectName: "heading"
        text: root.title
        textStyle: VRLTextStyle.size3Medium
        color: VRLColor.textPrimary
    }
    Item {
        id: panel
        objectName: "panel"
        width: root.width
        height: rows.height
        // Without shaders the rows are cut square, inside the plate's rounded corners.
        clip: !VRLGraphics.shaderEffects
        layer.enabled: VRLGraphics.shaderEffects
        layer.effect: VRLOpacityMask {
            maskSource: Rectangle { width: panel.width; height: panel.height; radius: 16 }
        }
        Rectangle {
            anchors.fill: parent
            radius: 16
            color: Qt.rgba(VRLColor.textPrimary.r, VRLColor.textPrimary.g, VRLColor.textPrimary.b, 0.03)
        }
        Column {
            id: rows
            width: parent.width
            Repeater {
                model: root.entries
                Column {
                    required property var modelData
                    required property int index
                    width: rows.width
                    ModelRowView {
                        objectName: "row"
                        width: parent.width
                        entry: modelData
                        isDeleteDisabled: root.isDeleteDisabled(modelData)
                        deleteDisabledHelp: root.deleteDisabledHelp
                        onDownload: root.download(modelData)
                        onCancelDownload: root.cancelDownload(modelData)
                        onDeleteModel: root.deleteModel(modelData)
                    }
                    RowDivider {
                        objectName: "divider"
                        visible: index < root.entries.length - 1
                        width: parent.width
                    }
                }
            }
        }
    }
}
