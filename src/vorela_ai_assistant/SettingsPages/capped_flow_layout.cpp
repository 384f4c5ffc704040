#include "SettingsPages/capped_flow_layout.h"

#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorela::settings_pages {

namespace CappedFlowPacking {

std::vector<Line> lines(const std::vector<int>& order, const std::vector<QSizeF>& sizes, int pinnedStart, qreal width,
                        qreal spacing)
{
    std::vector<Line> result;
    if (order.empty())
        return result;
    const int count = static_cast<int>(order.size());
    int c = -1;
    for (int p = 0; p < count; ++p) {
        if (order[p] >= pinnedStart) {
            c = p;
            break;
        }
    }
    qreal groupWidth = 0;
    if (c >= 0) {
        groupWidth = sizes[order[c]].width();
        for (int p = c + 1; p < count; ++p) {
            if (order[p] >= pinnedStart)
                groupWidth += spacing + sizes[order[p]].width();
        }
    }
    const bool groupFits = c >= 0 && width >= groupWidth;

    Line line;
    bool empty = true;
    for (int p = 0; p < count; ++p) {
        const QSizeF size = sizes[order[p]];
        bool joins = empty || (c >= 0 && p > c && groupFits);
        if (!joins) {
            const qreal test = (p == c && groupFits) ? groupWidth : size.width();
            if (line.width + spacing + test > width) {
                line.end = p;
                result.push_back(line);
                line = Line{p, p, size.width(), size.height()};
                continue;
            }
            joins = true;
        }
        line.width += (empty ? 0 : spacing) + size.width();
        line.height = std::max(line.height, size.height());
        empty = false;
    }
    line.end = count;
    result.push_back(line);
    return result;
}

Result pack(const Parameters& parameters, const std::vector<QSizeF>& sizes, qreal width)
{
    const int j = static_cast<int>(sizes.size());
    const int pinned = parameters.pinnedTrailingCount > 0 ? std::min(parameters.pinnedTrailingCount, j) : 0;
    const int regular = j - pinned;
    const int pinnedStart = pinned > 0 ? regular : j;
    const bool hasIndicator = parameters.hasOverflowIndicator && pinned > 0 && j > 0;

    const auto orderWith = [&](int regularKept, bool withIndicator) {
        std::vector<int> order;
        order.reserve(j);
        for (int i = 0; i < regularKept; ++i)
            order.push_back(i);
        for (int i = regular; i < j; ++i) {
            if (i == regular && hasIndicator && !withIndicator)
                continue;
            order.push_back(i);
        }
        return order;
    };

    std::vector<int> order = orderWith(regular, false);
    int hidden = 0;
    if (parameters.maxLines > 0) {
        const auto breakCount = [&](const std::vector<int>& o) {
            return static_cast<int>(lines(o, sizes, pinnedStart, width, parameters.spacing).size());
        };
        if (breakCount(order) > parameters.maxLines) {
            bool won = false;
            for (int v = regular - 1; v >= 1; --v) {
                std::vector<int> attempt = orderWith(v, true);
                if (breakCount(attempt) <= parameters.maxLines) {
                    order = std::move(attempt);
                    hidden = regular - v;
                    won = true;
                    break;
                }
            }
            if (!won) {
                order = orderWith(0, true);
                hidden = regular;
            }
        }
    }

    const std::vector<Line> final = lines(order, sizes, pinnedStart, width, parameters.spacing);
    Alignment alignment = parameters.alignment;
    if (alignment == Alignment::leadingWhenWrapped)
        alignment = final.size() <= 1 ? Alignment::trailing : Alignment::leading;

    Result result;
    result.overflowCount = hidden;
    std::vector<bool> placed(j, false);
    const bool finite = std::isfinite(width);
    qreal y = 0;
    qreal widest = 0;
    for (std::size_t l = 0; l < final.size(); ++l) {
        const Line& line = final[l];
        qreal x = 0;
        if (alignment == Alignment::trailing && finite)
            x = std::max<qreal>(0, width - line.width);
        for (int p = line.start; p < line.end; ++p) {
            const int index = order[p];
            result.placements.push_back({index, QPointF(x, y), sizes[index], true});
            placed[index] = true;
            x += sizes[index].width() + parameters.spacing;
        }
        y += line.height;
        if (l + 1 < final.size())
            y += parameters.lineSpacing;
        widest = std::max(widest, line.width);
    }
    for (int i = 0; i < j; ++i) {
        if (!placed[i])
            result.placements.push_back({i, QPointF(0, 0), sizes[i], false});
    }
    result.size = QSizeF(finite ? std::min(widest, width) : widest, final.empty() ? 0 : y);
    return result;
}

} // namespace CappedFlowPacking

CappedFlowLayout::CappedFlowLayout(QQuickItem* parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents, false);
}

#define VORELA_FLOW_SETTER(setter, field)                                                                              \
    void CappedFlowLayout::setter(decltype(field) value)                                                               \
    {                                                                                                                  \
        if (field == value)                                                                                            \
            return;                                                                                                    \
        field = value;                                                                                                 \
        Q_EMIT layoutChanged();                                                                                        \
        relayout();                                                                                                    \
    }

VORELA_FLOW_SETTER(setSpacing, m_parameters.spacing)
VORELA_FLOW_SETTER(setLineSpacing, m_parameters.lineSpacing)
VORELA_FLOW_SETTER(setFillsAvailableWidth, m_fillsAvailableWidth)
VORELA_FLOW_SETTER(setMaxLines, m_parameters.maxLines)
VORELA_FLOW_SETTER(setPinnedTrailingCount, m_parameters.pinnedTrailingCount)
VORELA_FLOW_SETTER(setHasOverflowIndicator, m_parameters.hasOverflowIndicator)
VORELA_FLOW_SETTER(setAvailableWidth, m_availableWidth)
#undef VORELA_FLOW_SETTER

void CappedFlowLayout::setAlignment(int value)
{
    const auto alignment = static_cast<CappedFlowPacking::Alignment>(std::clamp(value, 0, 2));
    if (alignment == m_parameters.alignment)
        return;
    m_parameters.alignment = alignment;
    Q_EMIT layoutChanged();
    relayout();
}

void CappedFlowLayout::relayout()
{
    polish();
}

void CappedFlowLayout::watch(QQuickItem* child)
{
    connect(child, &QQuickItem::implicitWidthChanged, this, &CappedFlowLayout::relayout);
    connect(child, &QQuickItem::implicitHeightChanged, this, &CappedFlowLayout::relayout);
    connect(child, &QQuickItem::visibleChanged, this, &CappedFlowLayout::relayout);
}

void CappedFlowLayout::itemChange(ItemChange change, const ItemChangeData& data)
{
    if (change == ItemChildAddedChange && data.item) {
        watch(data.item);
        relayout();
    } else if (change == ItemChildRemovedChange && data.item) {
        disconnect(data.item, nullptr, this, nullptr);
        relayout();
    }
    QQuickItem::itemChange(change, data);
}

void CappedFlowLayout::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.width() != oldGeometry.width())
        relayout();
}

std::vector<QQuickItem*> CappedFlowLayout::layoutChildren() const
{
    // Hidden items and a Repeater's own item take no place; the items it makes do.
    std::vector<QQuickItem*> children;
    for (QQuickItem* child : childItems()) {
        if (child->isVisible() && !child->inherits("QQuickRepeater"))
            children.push_back(child);
    }
    return children;
}

void CappedFlowLayout::updatePolish()
{
    const std::vector<QQuickItem*> children = layoutChildren();
    std::vector<QSizeF> sizes;
    sizes.reserve(children.size());
    for (QQuickItem* child : children)
        sizes.emplace_back(child->implicitWidth(), child->implicitHeight());
    const qreal width = m_availableWidth >= 0 ? m_availableWidth
                                              : (widthValid() ? this->width() : std::numeric_limits<qreal>::infinity());
    const auto result = CappedFlowPacking::pack(m_parameters, sizes, width);
    for (const auto& placement : result.placements) {
        QQuickItem* child = children[placement.index];
        if (placement.isVisible) {
            child->setPosition(placement.origin);
            child->setSize(placement.size);
        } else {
            child->setPosition(QPointF(-100000, -100000));
            child->setSize(QSizeF(0, 0));
        }
    }
    const qreal reportedWidth = m_fillsAvailableWidth && std::isfinite(width) ? width : result.size.width();
    setImplicitSize(reportedWidth, result.size.height());
    const int hidden = result.overflowCount;
    QMetaObject::invokeMethod(
        this, [this, hidden] { Q_EMIT overflowCountChanged(hidden); }, Qt::QueuedConnection);
}

} // namespace vorela::settings_pages
