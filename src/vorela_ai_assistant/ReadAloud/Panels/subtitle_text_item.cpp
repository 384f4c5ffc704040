#include "ReadAloud/Panels/subtitle_text_item.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextOption>
#include <QVariantMap>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace vorela::readaloud {

namespace {

bool isParagraphBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator;
}

// The line of `layout` holding `position` (a paragraph-local index), by binary search.
int lineIndexAt(const QTextLayout& layout, qsizetype position)
{
    int low = 0;
    int high = layout.lineCount() - 1;
    while (low < high) {
        const int mid = (low + high + 1) / 2;
        if (layout.lineAt(mid).textStart() <= position)
            low = mid;
        else
            high = mid - 1;
    }
    return low;
}

} // namespace

SubtitleTextItem::SubtitleTextItem(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAcceptedMouseButtons(Qt::NoButton);
    setAntialiasing(true);
}

SubtitleTextItem::~SubtitleTextItem()
{
    if (m_scroll)
        m_scroll->stop();
}

void SubtitleTextItem::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    invalidateLayout();
    Q_EMIT textChanged();
}

void SubtitleTextItem::setFont(const QFont& font)
{
    if (font == m_font)
        return;
    m_font = font;
    invalidateLayout();
    Q_EMIT fontChanged();
}

void SubtitleTextItem::setTextColor(const QColor& color)
{
    if (color == m_textColor)
        return;
    m_textColor = color;
    update();
    Q_EMIT textColorChanged();
}

void SubtitleTextItem::setHighlightColor(const QColor& color)
{
    if (color == m_highlightColor)
        return;
    m_highlightColor = color;
    update();
    Q_EMIT highlightColorChanged();
}

QVariant SubtitleTextItem::highlightRangeValue() const
{
    if (!m_highlightRange)
        return {};
    return QVariantMap{{QStringLiteral("location"), QVariant::fromValue<qint64>(m_highlightRange->location)},
                       {QStringLiteral("length"), QVariant::fromValue<qint64>(m_highlightRange->length)}};
}

void SubtitleTextItem::setHighlightRangeValue(const QVariant& value)
{
    const QVariantMap map = value.toMap();
    if (!value.isValid() || value.isNull() || !map.contains(QStringLiteral("location"))) {
        setHighlightRange(std::nullopt);
        return;
    }
    setHighlightRange(TextRange{map.value(QStringLiteral("location")).toLongLong(),
                                map.value(QStringLiteral("length")).toLongLong()});
}

void SubtitleTextItem::setHighlightRange(std::optional<TextRange> range)
{
    if (range != m_highlightRange) {
        m_highlightRange = range;
        update();
        Q_EMIT highlightRangeChanged();
    }
    if (range && range != m_lastHighlightRange)
        scrollToHighlight(*range, m_lastHighlightRange.has_value());
    m_lastHighlightRange = range;
}

void SubtitleTextItem::setContentY(qreal y)
{
    const qreal clamped = std::clamp(std::isfinite(y) ? y : 0.0, 0.0, maxContentY());
    if (clamped == m_contentY)
        return;
    m_contentY = clamped;
    update();
    Q_EMIT contentYChanged();
}

qreal SubtitleTextItem::maxContentY() const
{
    ensureLayout();
    return std::max<qreal>(0, m_contentHeight - height());
}

QPointF SubtitleTextItem::contentOrigin() const
{
    return {textInset + lineFragmentPadding, textInset};
}

qreal SubtitleTextItem::lineHeightLimit() const
{
    return QFontMetricsF(m_font).lineSpacing();
}

void SubtitleTextItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.width() != oldGeometry.width())
        invalidateLayout();
    else if (newGeometry.height() != oldGeometry.height())
        setContentY(m_contentY);
    // A range set before the item had a size (QML sets properties before anchoring) is centred
    // once it has one.
    if (m_scrollPending && !newGeometry.isEmpty() && m_highlightRange) {
        m_scrollPending = false;
        scrollToHighlight(*m_highlightRange, false);
    }
}

void SubtitleTextItem::invalidateLayout()
{
    m_layoutDirty = true;
    polish();
    update();
}

void SubtitleTextItem::updatePolish()
{
    ensureLayout();
}

void SubtitleTextItem::ensureLayout() const
{
    if (m_layoutDirty)
        const_cast<SubtitleTextItem*>(this)->relayout();
}

void SubtitleTextItem::relayout()
{
    m_layoutDirty = false;
    ++m_layoutCount;
    m_paragraphs.clear();
    const qreal lineWidth = std::max<qreal>(0, width() - 2 * (textInset + lineFragmentPadding));
    m_layoutWidth = lineWidth;
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    qreal y = 0;
    qsizetype start = 0;
    const qsizetype size = m_text.size();
    while (start <= size) {
        qsizetype end = start;
        while (end < size && !isParagraphBreak(m_text.at(end)))
            ++end;
        Paragraph paragraph;
        paragraph.start = start;
        paragraph.length = end - start;
        paragraph.top = y;
        paragraph.layout = std::make_unique<QTextLayout>(m_text.mid(start, end - start), m_font);
        paragraph.layout->setTextOption(option);
        paragraph.layout->setCacheEnabled(true);
        paragraph.layout->beginLayout();
        qreal lineY = 0;
        for (QTextLine line = paragraph.layout->createLine(); line.isValid(); line = paragraph.layout->createLine()) {
            line.setLineWidth(lineWidth);
            line.setPosition(QPointF(0, lineY));
            lineY += line.height() + lineSpacing;
        }
        paragraph.layout->endLayout();
        paragraph.height = lineY;
        y += lineY;
        m_paragraphs.push_back(std::move(paragraph));
        if (end >= size)
            break;
        // CRLF is one break.
        start = end + ((m_text.at(end) == u'\r' && end + 1 < size && m_text.at(end + 1) == u'\n') ? 2 : 1);
        if (start == size) {
            // A break at the very end leaves an empty last paragraph.
            continue;
        }
    }
    const qreal height = y + 2 * textInset;
    if (height != m_contentHeight) {
        m_contentHeight = height;
        Q_EMIT contentHeightChanged();
    }
    setContentY(m_contentY);
    update();
}

std::vector<HighlightSegment> SubtitleTextItem::highlightSegments(TextRange range) const
{
    std::vector<HighlightSegment> segments;
    ensureLayout();
    if (range.location < 0 || range.length <= 0 || range.location > m_text.size()
        || range.length > m_text.size() - range.location)
        return segments;
    qsizetype start = range.location;
    qsizetype end = range.location + range.length;
    // A range edge inside a surrogate pair takes in the whole character.
    if (start > 0 && m_text.at(start).isLowSurrogate() && m_text.at(start - 1).isHighSurrogate())
        --start;
    if (end < m_text.size() && m_text.at(end).isLowSurrogate() && m_text.at(end - 1).isHighSurrogate())
        ++end;

    // The first paragraph that ends after `start`.
    auto it = std::upper_bound(m_paragraphs.begin(), m_paragraphs.end(), start,
                               [](qsizetype position, const Paragraph& p) { return position < p.start; });
    if (it != m_paragraphs.begin())
        --it;
    const QPointF origin = contentOrigin();
    for (; it != m_paragraphs.end() && it->start < end; ++it) {
        const qsizetype localStart = std::max<qsizetype>(start - it->start, 0);
        const qsizetype localEnd = std::min<qsizetype>(end - it->start, it->length);
        if (localEnd <= localStart)
            continue;
        const QTextLayout& layout = *it->layout;
        for (int index = lineIndexAt(layout, localStart); index < layout.lineCount(); ++index) {
            const QTextLine line = layout.lineAt(index);
            const qsizetype lineStart = line.textStart();
            const qsizetype lineEnd = lineStart + line.textLength();
            if (lineStart >= localEnd)
                break;
            const qsizetype from = std::max(localStart, lineStart);
            const qsizetype to = std::min(localEnd, lineEnd);
            if (to <= from)
                continue;
            const qreal x1 = line.cursorToX(static_cast<int>(from));
            const qreal x2 = line.cursorToX(static_cast<int>(to));
            const qreal top = origin.y() + it->top + line.y();
            segments.push_back({QRectF(origin.x() + std::min(x1, x2), top, std::abs(x2 - x1), line.height()),
                                QRectF(origin.x() + line.x(), top, line.naturalTextWidth(), line.height())});
        }
    }
    return segments;
}

std::vector<QRectF> SubtitleTextItem::highlightRects() const
{
    std::vector<QRectF> rects;
    if (!m_highlightRange)
        return rects;
    const qreal limit = lineHeightLimit();
    for (const HighlightSegment& segment : highlightSegments(*m_highlightRange)) {
        QRectF box(segment.glyphRect.x(), segment.lineRect.y(), segment.glyphRect.width(),
                   std::min(limit, segment.lineRect.height()));
        box.adjust(-horizontalInset, -verticalInset, horizontalInset, verticalInset);
        rects.push_back(box.translated(0, -m_contentY));
    }
    return rects;
}

void SubtitleTextItem::scrollToHighlight(TextRange range, bool animated)
{
    if (width() <= 0 || height() <= 0) {
        m_scrollPending = true;
        return;
    }
    m_scrollPending = false;
    const std::vector<HighlightSegment> segments = highlightSegments(range);
    if (segments.empty())
        return;
    const qreal middle = segments.front().glyphRect.center().y();
    const qreal target = std::min(std::max<qreal>(0, m_contentHeight - height()),
                                  std::max<qreal>(0, middle - height() / 2));
    if (std::abs(target - m_contentY) <= 0.5)
        return;
    if (m_scroll)
        m_scroll->stop();
    if (!animated) {
        setContentY(target);
        return;
    }
    auto* scroll = new QVariantAnimation(this);
    scroll->setStartValue(m_contentY);
    scroll->setEndValue(target);
    scroll->setDuration(scrollAnimationMs);
    scroll->setEasingCurve(QEasingCurve::OutQuad);
    connect(scroll, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setContentY(v.toReal()); });
    m_scroll = scroll;
    scroll->start(QAbstractAnimation::DeleteWhenStopped);
}

void SubtitleTextItem::wheelEvent(QWheelEvent* event)
{
    if (m_scroll)
        m_scroll->stop();
    const QPoint pixels = event->pixelDelta();
    const qreal step = !pixels.isNull() ? pixels.y() : event->angleDelta().y() / 120.0 * 3 * lineHeightLimit();
    setContentY(m_contentY - step);
    event->accept();
}

void SubtitleTextItem::paint(QPainter* painter)
{
    ensureLayout();
    painter->setRenderHint(QPainter::Antialiasing);
    if (m_highlightColor.alpha() > 0) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(m_highlightColor);
        for (const QRectF& box : highlightRects())
            painter->drawRoundedRect(box, cornerRadius, cornerRadius);
    }
    painter->setPen(m_textColor);
    const QPointF origin = contentOrigin();
    const qreal visibleTop = m_contentY - origin.y();
    const qreal visibleBottom = visibleTop + height();
    auto it = std::upper_bound(m_paragraphs.begin(), m_paragraphs.end(), visibleTop,
                               [](qreal y, const Paragraph& p) { return y < p.top; });
    if (it != m_paragraphs.begin())
        --it;
    for (; it != m_paragraphs.end() && it->top < visibleBottom; ++it) {
        const QTextLayout& layout = *it->layout;
        const QPointF position(origin.x(), origin.y() + it->top - m_contentY);
        // The first line that ends below the visible top, by binary search over line tops.
        int low = 0;
        int high = layout.lineCount();
        while (low < high) {
            const int mid = (low + high) / 2;
            const QTextLine line = layout.lineAt(mid);
            if (it->top + line.y() + line.height() < visibleTop)
                low = mid + 1;
            else
                high = mid;
        }
        for (int index = low; index < layout.lineCount(); ++index) {
            const QTextLine line = layout.lineAt(index);
            if (it->top + line.y() > visibleBottom)
                break;
            line.draw(painter, position);
        }
    }
}

} // namespace vorela::readaloud
