#include "HomeFlow/home_selection_index.h"

namespace HomeFlow {

bool HomeSelectionIndex::groupFullySelected(const QString& dayKey) const
{
    const auto group = m_groups.constFind(dayKey);
    if (group == m_groups.cend() || group->isEmpty())
        return false;
    return m_selectedInGroup.value(dayKey) == group->size();
}

void HomeSelectionIndex::countIn(const QString& id, int delta)
{
    if (!m_selectable.contains(id))
        return;
    m_selectedSelectable += delta;
    const auto day = m_dayOfItem.constFind(id);
    if (day != m_dayOfItem.cend())
        m_selectedInGroup[*day] += delta;
}

bool HomeSelectionIndex::insert(const QString& id)
{
    if (m_selected.contains(id))
        return false;
    m_selected.insert(id);
    (isListeningItemId(id) ? m_selectedListening : m_selectedDictation).insert(id);
    countIn(id, 1);
    return true;
}

bool HomeSelectionIndex::remove(const QString& id)
{
    if (!m_selected.remove(id))
        return false;
    (isListeningItemId(id) ? m_selectedListening : m_selectedDictation).remove(id);
    countIn(id, -1);
    return true;
}

bool HomeSelectionIndex::clear()
{
    if (m_selected.isEmpty())
        return false;
    m_selected.clear();
    m_selectedDictation.clear();
    m_selectedListening.clear();
    m_selectedSelectable = 0;
    m_selectedInGroup.clear();
    return true;
}

bool HomeSelectionIndex::assign(const QSet<QString>& ids)
{
    if (ids == m_selected)
        return false;
    m_selected = ids;
    m_selectedDictation.clear();
    m_selectedListening.clear();
    for (const QString& id : ids)
        (isListeningItemId(id) ? m_selectedListening : m_selectedDictation).insert(id);
    recount();
    return true;
}

std::pair<bool, bool> HomeSelectionIndex::setListed(QSet<QString> selectable, QHash<QString, QSet<QString>> groups,
                                                    QHash<QString, QString> dayOfItem)
{
    const bool setChanged = selectable != m_selectable;
    const bool groupsChanged = groups != m_groups;
    m_selectable = std::move(selectable);
    m_groups = std::move(groups);
    m_dayOfItem = std::move(dayOfItem);
    if (setChanged || groupsChanged)
        recount();
    return {setChanged, groupsChanged};
}

void HomeSelectionIndex::recount()
{
    m_selectedSelectable = 0;
    m_selectedInGroup.clear();
    // Walk the smaller side.
    if (m_selected.size() < m_selectable.size()) {
        for (const QString& id : std::as_const(m_selected))
            countIn(id, 1);
    } else {
        for (const QString& id : std::as_const(m_selectable)) {
            if (m_selected.contains(id)) {
                ++m_selectedSelectable;
                const auto day = m_dayOfItem.constFind(id);
                if (day != m_dayOfItem.cend())
                    m_selectedInGroup[*day] += 1;
            }
        }
    }
}

} // namespace HomeFlow
