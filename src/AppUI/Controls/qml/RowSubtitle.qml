import QtQuick
import Vorela.AppUI.Controls
import Vorela.DesignKit

VRLText {
    textStyle: VRLTextStyle.size1Regular
    color: VRLColor.textSecondary
    wrapMode: Text.Wrap
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
