// The main window's backdrop: windowBackdropTop at the top edge to windowBackdropBottom at the bottom.
import QtQuick
import Vorela.DesignKit

Rectangle {
    gradient: Gradient {
        GradientStop { position: 0; color: VRLColor.windowBackdropTop }
        GradientStop { position: 1; color: VRLColor.windowBackdropBottom }
    }
}
