// The title of an in-window confirmation, as its dialog's header: the design kit's spacing
// around it, where a style's own header leaves the text at the dialog's top edge. The dialog
// keeps its `title` for screen readers; this draws it once.
import QtQuick
import Vorela.DesignKit

VRLText {
    // Each edge its own: the kit's text sets its top and bottom padding, which `padding` would
    // not reach.
    leftPadding: VRLSpacing.xl
    rightPadding: VRLSpacing.xl
    topPadding: VRLSpacing.xl
    bottomPadding: VRLSpacing.xl
    textStyle: VRLTextStyle.size2Semibold
    wrapMode: Text.Wrap
}
