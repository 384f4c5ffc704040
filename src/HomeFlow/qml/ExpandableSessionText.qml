// A session's text in a row: collapsed to `collapsedLineLimit` lines with a bottom fade and a
// "Show more" pill while the row is hovered; expanded, the whole text in a scroll area of at most
// `expandedMaxHeight` with fades where text is hidden, and a "Show less" pill. Whether a text is
// long is decided by measuring its first 2000 characters at the current width. A fade is the
// opaque `backdrop` the text sits on, drawn over it from clear: on every scene graph, no layer.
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
    property color backdrop: VRLColor.surface_w_100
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
        // The pill sits over the fade.
        Item {
            objectName: "collapsedClip"
            anchors.fill: parent
            clip: true
            SelectableTextView {
                id: collapsedText
                width: parent.width
                text: HomeTextMeasure.leadingCharacters(root.text, 1200)
                font: root.textFont
                color: VRLColor.textPrimary
                maxHeight: root.collapsedHeight
            }
        }
        Fade {
            objectName: "collapsedFade"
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
    Fade {
        objectName: "expandedFade"
        width: scroller.width
        height: scroller.height
        topFade: root.isExpanded && scroller.contentY > 8
        bottomFade: root.isExpanded && root.overflow - 8 > scroller.contentY
    }

    // Clear where the text stays visible, to the backdrop over `fadeHeight` at a faded edge: the
    // text's own alpha times the clear part's, as a mask over the text would give.
    component Fade: Rectangle {
        id: fade
        property bool topFade
        property bool bottomFade
        readonly property real edge: height > 0 ? Math.min(0.5, root.fadeHeight / height) : 0
        readonly property color clear: Qt.rgba(root.backdrop.r, root.backdrop.g, root.backdrop.b, 0)
        visible: topFade || bottomFade
        gradient: Gradient {
            GradientStop { position: 0; color: fade.topFade ? root.backdrop : fade.clear }
            GradientStop { position: fade.edge; color: fade.clear }
            GradientStop { position: 1 - fade.edge; color: fade.clear }
            GradientStop { position: 1; color: fade.bottomFade ? root.backdrop : fade.clear }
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
