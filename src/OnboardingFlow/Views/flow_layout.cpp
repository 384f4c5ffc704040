#include "OnboardingFlow/Views/flow_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace OnboardingFlow {

namespace FlowPacking {

std::vector<Row> computeRows(const std::vector<QSizeF>& sizes, qreal maxWidth, qreal spacing)
{
    std::vector<Row> rows;
    if (sizes.empty())
        return rows;
    Row current;
    qreal x = 0;
    for (int i = 0; i < static_cast<int>(sizes.size()); ++i) {
        const QSizeF size = sizes[static_cast<std::size_t>(i)];
        if (!current.indices.empty() && x + size.width() > maxWidth) {
            rows.push_back(std::move(current));
            current = Row{};
            x = 0;
        }
        current.indices.push_back(i);
        x += size.width() + spacing;
        current.width = x - spacing;
        current.height = std::max(current.height, size.height());
    }
    rows.push_back(std::move(current));
    return rows;
}

QSizeF sizeThatFits(const std::vector<QSizeF>& sizes, std::optional<qreal> proposedWidth, qreal spacing,
                    qreal lineSpacing)
{
    const bool finite = proposedWidth && std::isfinite(*proposedWidth);
    const qreal maxWidth = finite ? *proposedWidth : std::numeric_limits<qreal>::infinity();
    const std::vector<Row> rows = computeRows(sizes, maxWidth, spacing);
    qreal height = 0;
    qreal widest = 0;
    for (const Row& row : rows) {
        height += row.height;
        widest = std::max(widest, row.width);
    }
    if (!rows.empty())
        height += lineSpacing * static_cast<qreal>(rows.size() - 1);
    return {finite ? *proposedWidth : widest, height};
}

std::vector<QPointF> placeSubviews(const std::vector<QSizeF>& sizes, const QRectF& bounds, qreal spacing,
                                   qreal lineSpacing)
{
    std::vector<QPointF> origins(sizes.size());
    qreal y = bounds.top();
    for (const Row& row : computeRows(sizes, bounds.width(), spacing)) {
        qreal x = bounds.left();
        for (const int index : row.indices) {
            origins[static_cast<std::size_t>(index)] = {x, y};
            x += sizes[static_cast<std::size_t>(index)].width() + spacing;
        }
        y += row.height + lineSpacing;
    }
    return origins;
}

} // namespace FlowPacking

FlowLayout::FlowLayout(QQuickItem* parent) : QQuickItem(parent) {}

void FlowLayout::setSpacing(qreal value)
{
    if (qFuzzyCompare(m_spacing, value))
        return;
    m_spacing = value;
    polish();
    Q_EMIT spacingChanged();
}

void FlowLayout::setLineSpacing(qreal value)
{
    if (qFuzzyCompare(m_lineSpacing, value))
        return;
    m_lineSpacing = value;
    polish();
    Q_EMIT lineSpacingChanged();
}

void FlowLayout::itemChange(ItemChange change, const ItemChangeData& data)
{
    if (change == ItemChildAddedChange && data.item)
        watch(data.item);
    if (change == ItemChildAddedChange || change == ItemChildRemovedChange)
        polish();
    QQuickItem::itemChange(change, data);
}

void FlowLayout::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        polish();
}

void FlowLayout::watch(QQuickItem* child)
{
    connect(child, &QQuickItem::implicitWidthChanged, this, &QQuickItem::polish);
    connect(child, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish);
    connect(child, &QQuickItem::visibleChanged, this, &QQuickItem::polish);
}

std::vector<QQuickItem*> FlowLayout::laidOutChildren() const
{
    std::vector<QQuickItem*> children;
    for (QQuickItem* child : childItems()) {
        // A Repeater is a child item that draws nothing: it takes no place in a line.
        if (child->isVisible() && !child->inherits("QQuickRepeater"))
            children.push_back(child);
    }
    return children;
}

void FlowLayout::updatePolish()
{
    const std::vector<QQuickItem*> children = laidOutChildren();
    std::vector<QSizeF> sizes;
    sizes.reserve(children.size());
    for (QQuickItem* child : children)
        sizes.emplace_back(child->implicitWidth(), child->implicitHeight());

    // The width the parent gave decides the lines; without one, everything goes on one line.
    const std::optional<qreal> proposal = widthValid() ? std::optional<qreal>(width()) : std::nullopt;
    const QSizeF ideal = FlowPacking::sizeThatFits(sizes, std::nullopt, m_spacing, m_lineSpacing);
    const QSizeF fitted = FlowPacking::sizeThatFits(sizes, proposal, m_spacing, m_lineSpacing);
    setImplicitWidth(ideal.width());
    setImplicitHeight(fitted.height());

    const QRectF bounds(0, 0, proposal ? *proposal : ideal.width(), fitted.height());
    const std::vector<QPointF> origins = FlowPacking::placeSubviews(sizes, bounds, m_spacing, m_lineSpacing);
    for (std::size_t i = 0; i < children.size(); ++i) {
        children[i]->setPosition(origins[i]);
        children[i]->setSize(sizes[i]);
    }
}

} // namespace OnboardingFlow
