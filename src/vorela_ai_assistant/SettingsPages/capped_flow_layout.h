#pragma once
// A flow of children in lines that wrap at the width, capped at a number of lines: regular
// children that do not fit are hidden from the end, the pinned trailing children (an overflow
// badge first, when there is one) stay together on one line whenever they fit on one at all.

#include <QPointF>
#include <QQuickItem>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace vorela::settings_pages {

namespace CappedFlowPacking {

enum class Alignment { leading = 0, trailing = 1, leadingWhenWrapped = 2 };

struct Line
{
    int start = 0;
    int end = 0; // exclusive
    qreal width = 0;
    qreal height = 0;
    friend bool operator==(const Line&, const Line&) = default;
};

struct Placement
{
    int index = 0;
    QPointF origin;
    QSizeF size;
    bool isVisible = false;
    friend bool operator==(const Placement&, const Placement&) = default;
};

// Line breaking of one order; `order` holds child indices, those at or above `pinnedStart`
// count as pinned.
std::vector<Line> lines(const std::vector<int>& order, const std::vector<QSizeF>& sizes, int pinnedStart, qreal width,
                        qreal spacing);

struct Parameters
{
    qreal spacing = 0;
    qreal lineSpacing = 0;
    Alignment alignment = Alignment::leading;
    int maxLines = 0;
    int pinnedTrailingCount = 0;
    bool hasOverflowIndicator = false;
};

struct Result
{
    std::vector<Placement> placements; // visible ones in line order, then the hidden by index
    int overflowCount = 0;
    QSizeF size;
};

// The whole packing for one width (infinity: nothing breaks).
Result pack(const Parameters& parameters, const std::vector<QSizeF>& sizes, qreal width);

} // namespace CappedFlowPacking

// The layout as a Quick item over its child items, sized by their implicit sizes.
class CappedFlowLayout : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY layoutChanged)
    Q_PROPERTY(qreal lineSpacing READ lineSpacing WRITE setLineSpacing NOTIFY layoutChanged)
    Q_PROPERTY(int alignment READ alignment WRITE setAlignment NOTIFY layoutChanged)
    Q_PROPERTY(bool fillsAvailableWidth READ fillsAvailableWidth WRITE setFillsAvailableWidth NOTIFY layoutChanged)
    Q_PROPERTY(int maxLines READ maxLines WRITE setMaxLines NOTIFY layoutChanged)
    Q_PROPERTY(int pinnedTrailingCount READ pinnedTrailingCount WRITE setPinnedTrailingCount NOTIFY layoutChanged)
    Q_PROPERTY(bool hasOverflowIndicator READ hasOverflowIndicator WRITE setHasOverflowIndicator NOTIFY layoutChanged)
    // The width to pack for; the layout's own width when not set (negative).
    Q_PROPERTY(qreal availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY layoutChanged)

public:
    explicit CappedFlowLayout(QQuickItem* parent = nullptr);

    qreal spacing() const { return m_parameters.spacing; }
    void setSpacing(qreal value);
    qreal lineSpacing() const { return m_parameters.lineSpacing; }
    void setLineSpacing(qreal value);
    int alignment() const { return static_cast<int>(m_parameters.alignment); }
    void setAlignment(int value);
    bool fillsAvailableWidth() const { return m_fillsAvailableWidth; }
    void setFillsAvailableWidth(bool value);
    int maxLines() const { return m_parameters.maxLines; }
    void setMaxLines(int value);
    int pinnedTrailingCount() const { return m_parameters.pinnedTrailingCount; }
    void setPinnedTrailingCount(int value);
    bool hasOverflowIndicator() const { return m_parameters.hasOverflowIndicator; }
    void setHasOverflowIndicator(bool value);
    qreal availableWidth() const { return m_availableWidth; }
    void setAvailableWidth(qreal value);

Q_SIGNALS:
    void layoutChanged();
    // After every placement, queued, also when unchanged.
    void overflowCountChanged(int count);

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void updatePolish() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void watch(QQuickItem* child);
    void relayout();
    std::vector<QQuickItem*> layoutChildren() const;

    CappedFlowPacking::Parameters m_parameters;
    bool m_fillsAvailableWidth = false;
    qreal m_availableWidth = -1;
};

} // namespace vorela::settings_pages
