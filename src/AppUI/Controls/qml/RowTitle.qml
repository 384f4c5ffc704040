import QtQuick
import Vorela.AppUI.Controls
import Vorela.DesignKit

VRLText {
    textStyle: VRLTextStyle.size2Medium
    color: VRLColor.textPrimary
    wrapMode: Text.Wrap
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
