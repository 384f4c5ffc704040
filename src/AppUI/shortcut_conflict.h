#pragma once
// The outcome of checking a newly recorded shortcut, as screens show it: a conflict (the
// combination cannot be used) or an advisory (accepted, with a warning). Each occurrence has its
// own id, and equality is by id alone, so a second identical check shows its sentence again.

#include "ShortcutsKit/key_combo.h"
#include "ShortcutsKit/shortcut_events.h"

#include <QString>
#include <QUuid>

#include <exception>
#include <variant>

namespace AppUI {

struct ShortcutConflictKind
{
    struct UsedByFeature
    {
        QString name;
        ShortcutsKit::ShortcutActivationType activationType = ShortcutsKit::ShortcutActivationType::tap;
        bool operator==(const UsedByFeature&) const = default;
    };
    struct Forbidden
    {
        QString name;
        bool operator==(const Forbidden&) const = default;
    };
    struct PrecedenceBlocked
    {
        QString by;
        bool operator==(const PrecedenceBlocked&) const = default;
    };
    struct ReservedBySystem
    {
        bool operator==(const ReservedBySystem&) const = default;
    };

    std::variant<UsedByFeature, Forbidden, PrecedenceBlocked, ReservedBySystem> value;
    bool operator==(const ShortcutConflictKind&) const = default;
};

// Fixed, not localised: "Hold", "Tap", "Double Tap".
QString activationLabel(ShortcutsKit::ShortcutActivationType type);
// The localised sentences; the combination text is the combo's display string, labelled by
// `keyLabels`. Main thread.
QString conflictMessage(const ShortcutConflictKind& kind, const ShortcutsKit::KeyComboPtr& combo,
                        ShortcutsKit::KeyCodeTransformer& keyLabels);
QString advisoryMessage(const ShortcutsKit::KeyComboPtr& combo, ShortcutsKit::KeyCodeTransformer& keyLabels);

template<typename Field>
class ShortcutConflict : public std::exception
{
public:
    ShortcutConflict(Field field, ShortcutConflictKind kind, ShortcutsKit::KeyComboPtr keyCombo)
        : m_field(std::move(field))
        , m_kind(std::move(kind))
        , m_keyCombo(std::move(keyCombo))
        , m_id(QUuid::createUuid())
    {
    }

    const Field& field() const { return m_field; }
    const ShortcutConflictKind& kind() const { return m_kind; }
    const ShortcutsKit::KeyComboPtr& keyCombo() const { return m_keyCombo; }
    const QUuid& id() const { return m_id; }
    // Built anew on each read.
    QString message(ShortcutsKit::KeyCodeTransformer& keyLabels) const
    {
        return conflictMessage(m_kind, m_keyCombo, keyLabels);
    }
    const char* what() const noexcept override { return "shortcut conflict"; }

    friend bool operator==(const ShortcutConflict& lhs, const ShortcutConflict& rhs) { return lhs.m_id == rhs.m_id; }

private:
    Field m_field;
    ShortcutConflictKind m_kind;
    ShortcutsKit::KeyComboPtr m_keyCombo;
    QUuid m_id;
};

template<typename Field>
class ShortcutAdvisory
{
public:
    ShortcutAdvisory(Field field, ShortcutsKit::KeyComboPtr keyCombo)
        : m_field(std::move(field))
        , m_keyCombo(std::move(keyCombo))
        , m_id(QUuid::createUuid())
    {
    }

    const Field& field() const { return m_field; }
    const ShortcutsKit::KeyComboPtr& keyCombo() const { return m_keyCombo; }
    const QUuid& id() const { return m_id; }
    QString message(ShortcutsKit::KeyCodeTransformer& keyLabels) const
    {
        return advisoryMessage(m_keyCombo, keyLabels);
    }

    friend bool operator==(const ShortcutAdvisory& lhs, const ShortcutAdvisory& rhs) { return lhs.m_id == rhs.m_id; }

private:
    Field m_field;
    ShortcutsKit::KeyComboPtr m_keyCombo;
    QUuid m_id;
};

} // namespace AppUI
