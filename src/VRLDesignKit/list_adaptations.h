#pragma once
// Adaptations views are written against: a one-section list model fed by snapshots (changes
// arrive as the fewest removals and insertions), a rectangle path with chosen rounded corners,
// and small conveniences.

#include <QAbstractListModel>
#include <QFlags>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <optional>
#include <vector>

namespace VRLDesignKit {

// The fewest removals (offsets in `from`) and insertions (offsets in `to`) turning `from` into
// `to`, by Myers' difference algorithm.
struct ListDifference
{
    std::vector<int> removals;
    std::vector<int> insertions;
};
template<typename T>
ListDifference listDifference(const QList<T>& from, const QList<T>& to);

enum class RectCorner { topLeft = 1, topRight = 2, bottomLeft = 4, bottomRight = 8, allCorners = 15 };
Q_DECLARE_FLAGS(RectCorners, RectCorner)
Q_DECLARE_OPERATORS_FOR_FLAGS(RectCorners)

// Clockwise on screen from the top-left (y down): corners in the set are arcs of radius
// radius.width(), the straight edges stopping radius.width() (horizontal) or radius.height()
// (vertical) short of them.
QPainterPath roundedRectPath(const QRectF& rect, RectCorners corners, QSizeF radius);

// The primary screen's device pixel ratio, 1 without a screen.
double screenScale();
// Width follows the height's ratio.
QImage resizedToHeight(const QImage& image, int height);

// A list model of one section of items fed by whole snapshots. `Item` must be hashable and
// comparable; `data` comes from the cell provider.
template<typename Section, typename Item>
class SingleSectionListModel : public QAbstractListModel
{
public:
    struct Snapshot
    {
        QList<std::pair<Section, QList<Item>>> sections;
    };
    using CellProvider = std::function<QVariant(const Item& item, int row, int role)>;

    explicit SingleSectionListModel(CellProvider provider, QObject* parent = nullptr)
        : QAbstractListModel(parent)
        , m_provider(std::move(provider))
    {
    }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_items.size()); }

    QVariant data(const QModelIndex& index, int role) const override
    {
        const std::optional<Item> item = itemIdentifier(index.row());
        if (!index.isValid() || !item || !m_provider)
            return {};
        return m_provider(*item, index.row(), role);
    }

    // Only the first section is shown. With no section, an empty old or new list: a reset;
    // otherwise removals then insertions. `completion` runs after the model changed.
    void apply(const Snapshot& snapshot, const std::function<void()>& completion = {})
    {
        if (snapshot.sections.isEmpty()) {
            beginResetModel();
            m_items.clear();
            m_section.reset();
            rebuild();
            endResetModel();
        } else {
            const auto& [section, items] = snapshot.sections.constFirst();
            if (m_items.isEmpty() || items.isEmpty()) {
                beginResetModel();
                m_section = section;
                m_items = items;
                rebuild();
                endResetModel();
            } else {
                const ListDifference difference = listDifference(m_items, items);
                m_section = section;
                QList<Item> working = m_items;
                for (auto it = difference.removals.rbegin(); it != difference.removals.rend(); ++it) {
                    beginRemoveRows({}, *it, *it);
                    working.removeAt(*it);
                    m_items = working;
                    rebuild();
                    endRemoveRows();
                }
                for (int offset : difference.insertions) {
                    beginInsertRows({}, offset, offset);
                    working.insert(offset, items.at(offset));
                    m_items = working;
                    rebuild();
                    endInsertRows();
                }
            }
        }
        if (completion)
            completion();
    }

    Snapshot snapshot() const
    {
        Snapshot result;
        if (m_section)
            result.sections.append({*m_section, m_items});
        return result;
    }
    std::optional<Section> currentSection() const { return m_section; }
    std::optional<Item> itemIdentifier(int row) const
    {
        if (row < 0 || row >= m_items.size())
            return std::nullopt;
        return m_items.at(row);
    }
    std::optional<int> row(const Item& item) const
    {
        const auto it = m_rows.constFind(item);
        if (it == m_rows.constEnd())
            return std::nullopt;
        return *it;
    }

private:
    void rebuild()
    {
        m_rows.clear();
        for (int i = 0; i < m_items.size(); ++i)
            m_rows.insert(m_items.at(i), i);
    }

    CellProvider m_provider;
    QList<Item> m_items;
    QHash<Item, int> m_rows;
    std::optional<Section> m_section;
};

template<typename T>
ListDifference listDifference(const QList<T>& from, const QList<T>& to)
{
    const int n = int(from.size());
    const int m = int(to.size());
    const int max = n + m;
    const int offset = max + 1;
    std::vector<int> v(static_cast<size_t>(2 * max + 3), 0);
    std::vector<std::vector<int>> trace;
    int found = -1;
    for (int d = 0; d <= max && found < 0; ++d) {
        trace.push_back(v);
        for (int k = -d; k <= d; k += 2) {
            int x;
            if (k == -d || (k != d && v[size_t(offset + k - 1)] < v[size_t(offset + k + 1)]))
                x = v[size_t(offset + k + 1)];
            else
                x = v[size_t(offset + k - 1)] + 1;
            int y = x - k;
            while (x < n && y < m && from.at(x) == to.at(y)) {
                ++x;
                ++y;
            }
            v[size_t(offset + k)] = x;
            if (x >= n && y >= m) {
                found = d;
                break;
            }
        }
    }
    ListDifference result;
    int x = n;
    int y = m;
    for (int d = found; d > 0; --d) {
        const std::vector<int>& previous = trace[size_t(d)];
        const int k = x - y;
        int previousK;
        if (k == -d || (k != d && previous[size_t(offset + k - 1)] < previous[size_t(offset + k + 1)]))
            previousK = k + 1;
        else
            previousK = k - 1;
        const int previousX = previous[size_t(offset + previousK)];
        const int previousY = previousX - previousK;
        while (x > previousX && y > previousY) {
            --x;
            --y;
        }
        if (x == previousX)
            result.insertions.push_back(previousY); // down: insertion of to[previousY]
        else
            result.removals.push_back(previousX); // right: removal of from[previousX]
        x = previousX;
        y = previousY;
    }
    std::reverse(result.removals.begin(), result.removals.end());
    std::reverse(result.insertions.begin(), result.insertions.end());
    return result;
}

} // namespace VRLDesignKit
