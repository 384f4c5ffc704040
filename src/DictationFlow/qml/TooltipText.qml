// The text of every tooltip message: light body text, tight tracking, white. Plain text only.
import QtQuick
import Vorela.DesignKit

VRLText {
    property var baseStyle: VRLTextStyle.size3Light
    property bool underlined: false
    textStyle: baseStyle
    font: Qt.font({ family: baseStyle.font.family, pixelSize: baseStyle.font.pixelSize,
                    weight: baseStyle.font.weight, letterSpacing: -0.32, underline: underlined })
    color: VRLColor.commonAlwaysWhite
}
