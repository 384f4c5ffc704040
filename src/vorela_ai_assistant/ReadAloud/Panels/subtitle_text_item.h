#pragma once
// The subtitles' text: read-only, word-wrapped, scrolled by its own content offset, with a
// rounded highlight behind one range (the spoken word). The text is laid out once per change of
// text, font or width, when it is next needed (a view's text, font and size come one after the
// other, and a long text's layout is costly); a word step only recomputes the range's boxes from the existing lines,
// repaints and at most scrolls once. Ranges are QString (UTF-16) indices. Main thread only.

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QTextLayout>
#include <QVariantAnimation>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <vector>

namespace vorela::readaloud {

struct TextRange
{
    qsizetype location = 0;
    qsizetype length = 0;

    bool operator==(const TextRange&) const = default;
};

// One line's part of a range: its glyphs' box and the line's box, in content coordinates.
struct HighlightSegment
{
    QRectF glyphRect;
    QRectF lineRect;
};

class SubtitleTextItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
    Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor NOTIFY textColorChanged)
    Q_PROPERTY(QColor highlightColor READ highlightColor WRITE setHighlightColor NOTIFY highlightColorChanged)
    // null, or an object with `location` and `length`.
    Q_PROPERTY(
        QVariant highlightRange READ highlightRangeValue WRITE setHighlightRangeValue NOTIFY highlightRangeChanged)
    Q_PROPERTY(qreal contentY READ contentY WRITE setContentY NOTIFY contentYChanged)
    Q_PROPERTY(qreal contentHeight READ contentHeight NOTIFY contentHeightChanged)

public:
    static constexpr qreal textInset = 8;
    static constexpr qreal lineFragmentPadding = 4;
    static constexpr qreal lineSpacing = 6;
    static constexpr qreal horizontalInset = 2;
    static constexpr qreal verticalInset = 2;
    static constexpr qreal cornerRadius = 4;
    static constexpr int scrollAnimationMs = 150;

    explicit SubtitleTextItem(QQuickItem* parent = nullptr);
    ~SubtitleTextItem() override;

    QString text() const { return m_text; }
    void setText(const QString& text);
    QFont font() const { return m_font; }
    void setFont(const QFont& font);
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor& color);
    QColor highlightColor() const { return m_highlightColor; }
    void setHighlightColor(const QColor& color);

    std::optional<TextRange> highlightRange() const { return m_highlightRange; }
    // Repaints when the range differs; a new range scrolls its first line to the middle,
    // animated unless no range was shown before.
    void setHighlightRange(std::optional<TextRange> range);
    QVariant highlightRangeValue() const;
    void setHighlightRangeValue(const QVariant& value);

    qreal contentY() const { return m_contentY; }
    void setContentY(qreal y);
    // As of the last layout: reading it never lays the text out (a binding would do so at
    // every step of a view's construction).
    qreal contentHeight() const { return m_contentHeight; }
    bool isScrollAnimating() const { return m_scroll && m_scroll->state() == QAbstractAnimation::Running; }

    // The boxes of `range` in the current layout, in line order; empty when it cannot be placed
    // (negative, empty, past the end).
    std::vector<HighlightSegment> highlightSegments(TextRange range) const;
    // The rounded boxes painted for the current range, in item coordinates.
    std::vector<QRectF> highlightRects() const;
    // How many times the text was laid out.
    int layoutCount() const { return m_layoutCount; }

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void textChanged();
    void fontChanged();
    void textColorChanged();
    void highlightColorChanged();
    void highlightRangeChanged();
    void contentYChanged();
    void contentHeightChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void wheelEvent(QWheelEvent* event) override;
    void updatePolish() override;

private:
    struct Paragraph
    {
        qsizetype start = 0;
        qsizetype length = 0;
        qreal top = 0;
        qreal height = 0;
        std::unique_ptr<QTextLayout> layout;
    };

    void invalidateLayout();
    void ensureLayout() const;
    void relayout();
    qreal maxContentY() const;
    void scrollToHighlight(TextRange range, bool animated);
    qreal lineHeightLimit() const;
    QPointF contentOrigin() const;

    QString m_text;
    QFont m_font;
    QColor m_textColor = Qt::white;
    QColor m_highlightColor = QColor(0, 0, 0, 0);
    std::optional<TextRange> m_highlightRange;
    std::optional<TextRange> m_lastHighlightRange;
    qreal m_contentY = 0;
    qreal m_contentHeight = 0;
    qreal m_layoutWidth = -1;
    int m_layoutCount = 0;
    bool m_layoutDirty = true;
    bool m_scrollPending = false;
    std::vector<Paragraph> m_paragraphs;
    QPointer<QVariantAnimation> m_scroll;
};

} // namespace vorela::readaloud
