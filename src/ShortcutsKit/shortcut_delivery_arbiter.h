#pragma once

// Keeps one shortcut press from being delivered twice while it can arrive both through the
// event tap and through its hot key: the first path to deliver a shortcut's key-down (or key-up)
// wins, the other path's copy within the window is a duplicate.

#include "ShortcutsKit/shortcut_events.h"

#include <QDateTime>
#include <QHash>
#include <QString>

namespace ShortcutsKit {

class ShortcutDeliveryArbiter
{
public:
    // `window` in seconds; the service uses 0.05.
    explicit ShortcutDeliveryArbiter(double window) : m_window(window) {}

    // True when the delivery goes ahead, false for the other path's copy within the window.
    bool admit(const QString& shortcutID, bool isKeyUp, ShortcutDeliverySource source, const QDateTime& now);
    // The owner empties this when delivery stops and when recording is switched on or off.
    void clear() { m_admissions.clear(); }

    double window() const { return m_window; }
    qsizetype admissionCount() const { return m_admissions.size(); }

private:
    struct Key
    {
        QString shortcutID;
        bool isKeyUp = false;
        friend bool operator==(const Key&, const Key&) = default;
        friend size_t qHash(const Key& key, size_t seed = 0) { return qHashMulti(seed, key.shortcutID, key.isKeyUp); }
    };
    struct Admission
    {
        ShortcutDeliverySource source;
        QDateTime at;
    };

    double m_window;
    QHash<Key, Admission> m_admissions;
};

} // namespace ShortcutsKit
