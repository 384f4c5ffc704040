// A session's text in a row: collapsed to `collapsedLineLimit` lines with a bottom fade and a
// "Show more" pill while the row is hovered; expanded, the whole text in a scroll area of at most
// `expandedMaxHeight` with fades where text is hidden, and a "Show less" pill. Whether a text is
// long is decided by measuring its first 2000 characters at the current width.
import QtQuick
import Vorela.DesignKit
import Vorela.HomeFlow

Item {
    id: root

    property string text
    property int collapsedLineLimit: 5
    property real expandedMaxHeight: 320
    property bool isRowHovered: false
    property bool isExpanded: false
    property QtObject pageModel
    signal togglePillHoverChanged(bool hovering)

    readonly property real fadeHeight: 24
    readonly property int sampleCharacterLimit: 2000
    property font textFont: Qt.font({ pixelSize: 14, weight: Font.Normal })
    readonly property real lineHeight: HomeTextMeasure.lineHeight(textFont)
    readonly property int lines: Math.max(0, collapsedLineLimit)
    readonly property real collapsedHeight: Math.ceil(lineHeight * lines)
    readonly property real sampleHeight: width > 0
        ? HomeTextMeasure.measuredHeight(HomeTextMeasure.leadingCharacters(text, sampleCharacterLimit), textFont, width) : 0
    readonly property bool collapsible: collapsedHeight > 0 && sampleHeight > 0 && sampleHeight > collapsedHeight + 1
    readonly property real expandedContentHeight: expandedText.implicitHeight
    readonly property real visibleHeight: Math.min(expandedContentHeight, expandedMaxHeight)
    readonly property real overflow: expandedContentHeight - visibleHeight

    function title(key, fallback) { return pageModel ? pageModel.text(key, fallback) : fallback; }

    implicitHeight: isExpanded ? expandedColumn.implicitHeight
                               : collapsedView.height + (collapsible ? 0 : 8)
    onIsExpandedChanged: if (!isExpanded) scroller.contentY = 0

    Item {
        id: collapsedView
        objectName: "collapsedText"
        Accessible.ignored: !visible
        visible: !root.isExpanded
        width: root.width
        height: Math.min(root.collapsedHeight, collapsedText.implicitHeight)
        // The fade hides the text itself, so it reads right over any row background; the pill
        // sits over it, outside the mask. Without shaders the text shows whole, unfaded.
        Item {
            objectName: "collapsedClip"
            anchors.fill: parent
            clip: true
            layer.enabled: VRLGraphics.shaderEffects && root.collapsible
            layer.effect: VRLOpacityMask { maskSource: collapsedMask }
            SelectableTextView {
                id: collapsedText
                width: parent.width
                text: HomeTextMeasure.leadingCharacters(root.text, 1200)
                font: root.textFont
                color: VRLColor.textPrimary
                maxHeight: root.collapsedHeight
            }
        }
        FadeMask {
            id: collapsedMask
            objectName: "collapsedMask"
            anchors.fill: parent
            topFade: false
            bottomFade: root.collapsible
        }
        Pill {
            objectName: "showMorePill"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            shown: root.collapsible && root.isRowHovered
            label: root.title("home.session.showMore", "Show more")
            symbol: "chevron.down"
            onActivated: root.isExpanded = true
        }
    }

    Column {
        id: expandedColumn
        Accessible.ignored: !visible
        visible: root.isExpanded
        width: root.width
        spacing: 4
        Flickable {
            id: scroller
            objectName: "expandedScroller"
            width: parent.width
            height: root.visibleHeight
            contentHeight: root.expandedContentHeight
            interactive: root.overflow > 0
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            layer.enabled: VRLGraphics.shaderEffects && (expandedMask.topFade || expandedMask.bottomFade)
            layer.effect: VRLOpacityMask { maskSource: expandedMask }
            SelectableTextView {
                id: expandedText
                width: scroller.width
                text: root.isExpanded ? root.text : ""
                font: root.textFont
                color: VRLColor.textPrimary
            }
        }
        Pill {
            objectName: "showLessPill"
            anchors.horizontalCenter: parent.horizontalCenter
            shown: true
            label: root.title("home.session.showLess", "Show less")
            symbol: "chevron.up"
            onActivated: root.isExpanded = false
        }
    }
    FadeMask {
        id: expandedMask
        objectName: "expandedMask"
        width: scroller.width
        height: scroller.height
        topFade: root.isExpanded && scroller.contentY > 8
        bottomFade: root.isExpanded && root.overflow - 8 > scroller.contentY
    }

    // Opaque where the text stays visible: clear to black over `fadeHeight` at a faded edge.
    component FadeMask: Rectangle {
        id: mask
        property bool topFade
        property bool bottomFade
        readonly property real edge: height > 0 ? Math.min(0.5, root.fadeHeight / height) : 0
        visible: false
        gradient: Gradient {
            GradientStop { position: 0; color: mask.topFade ? "transparent" : "black" }
            GradientStop { position: mask.edge; color: "black" }
            GradientStop { position: 1 - mask.edge; color: "black" }
            GradientStop { position: 1; color: mask.bottomFade ? "transparent" : "black" }
        }
    }

    component Pill: Rectangle {
        id: pill
        property bool shown: true
        property string label
        property string symbol
        signal activated()
        implicitWidth: pillRow.implicitWidth + 16
        implicitHeight: pillRow.implicitHeight + 8
        radius: height / 2
        color: VRLColor.surface_w_100
        border.color: VRLColor.borderPrimary
        border.width: 1
        opacity: shown ? 1 : 0
        enabled: shown
        visible: opacity > 0
        Accessible.role: Accessible.Button
        Accessible.name: label
        Accessible.ignored: !shown
        Accessible.onPressAction: pill.activated()
        Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.InOutQuad } }
        Row {
            id: pillRow
            anchors.centerIn: parent
            spacing: 4
            VRLText {
                text: pill.label
                textStyle: VRLTextStyle.size1Medium
                color: VRLColor.textPrimary
            }
            VRLSymbol {
                name: pill.symbol
                y: 1
                color: VRLColor.textPrimary
            }
        }
        HoverHandler {
            onHoveredChanged: root.togglePillHoverChanged(hovered)
        }
        TapHandler { onTapped: pill.activated() }
    }
}
