#pragma once
// The selection of the Home history with the counts that keep its reads constant-time: how many
// listed rows are selected overall and per day, and the selected ids split by kind. Bindings
// re-read these on every change, with up to every stored session selected.

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace HomeFlow {

inline bool isListeningItemId(const QString& itemId)
{
    return itemId.startsWith(QLatin1String("tts-"));
}

class HomeSelectionIndex
{
public:
    const QSet<QString>& selected() const { return m_selected; }
    const QSet<QString>& selectedDictation() const { return m_selectedDictation; }
    const QSet<QString>& selectedListening() const { return m_selectedListening; }
    const QSet<QString>& selectable() const { return m_selectable; }
    const QHash<QString, QSet<QString>>& groups() const { return m_groups; }

    bool isSelected(const QString& id) const { return m_selected.contains(id); }
    // Every listed row is selected (and there is at least one).
    bool allSelectableSelected() const
    {
        return !m_selectable.isEmpty() && m_selectedSelectable == m_selectable.size();
    }
    bool groupFullySelected(const QString& dayKey) const;

    // Each returns whether the selection changed.
    bool insert(const QString& id);
    bool remove(const QString& id);
    template<typename Range>
    bool insertAll(const Range& ids)
    {
        bool changed = false;
        for (const QString& id : ids)
            changed = insert(id) || changed;
        return changed;
    }
    template<typename Range>
    bool removeAll(const Range& ids)
    {
        bool changed = false;
        for (const QString& id : ids)
            changed = remove(id) || changed;
        return changed;
    }
    bool clear();
    // The selection becomes `ids`.
    bool assign(const QSet<QString>& ids);

    // The listed rows: a new set and its day groups. The selection itself stays.
    // Returns {set changed, groups changed}.
    std::pair<bool, bool> setListed(QSet<QString> selectable, QHash<QString, QSet<QString>> groups,
                                    QHash<QString, QString> dayOfItem);

private:
    void countIn(const QString& id, int delta);
    void recount();

    QSet<QString> m_selected;
    QSet<QString> m_selectedDictation;
    QSet<QString> m_selectedListening;
    QSet<QString> m_selectable;
    QHash<QString, QSet<QString>> m_groups;
    QHash<QString, QString> m_dayOfItem;
    qsizetype m_selectedSelectable = 0;
    QHash<QString, qsizetype> m_selectedInGroup;
};

} // namespace HomeFlow
