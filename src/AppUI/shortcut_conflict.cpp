#include "AppUI/shortcut_conflict.h"

#include "Foundation/l10n.h"

namespace AppUI {

namespace {

const QString moduleName = QStringLiteral("AppUI");

QString comboText(const ShortcutsKit::KeyComboPtr& combo, ShortcutsKit::KeyCodeTransformer& keyLabels)
{
    return combo ? combo->displayString(keyLabels) : QString();
}

} // namespace

QString activationLabel(ShortcutsKit::ShortcutActivationType type)
{
    switch (type) {
    case ShortcutsKit::ShortcutActivationType::hold:
        return QStringLiteral("Hold");
    case ShortcutsKit::ShortcutActivationType::tap:
        return QStringLiteral("Tap");
    case ShortcutsKit::ShortcutActivationType::doubleTap:
        return QStringLiteral("Double Tap");
    }
    return {};
}

QString conflictMessage(const ShortcutConflictKind& kind, const ShortcutsKit::KeyComboPtr& combo,
                        ShortcutsKit::KeyCodeTransformer& keyLabels)
{
    const QString text = comboText(combo, keyLabels);
    using K = ShortcutConflictKind;
    if (const auto* used = std::get_if<K::UsedByFeature>(&kind.value)) {
        return fdn::l10n::format(moduleName, QStringLiteral("shortcut.conflict.usedByFeature %@ %@ %@"),
                                 {text, activationLabel(used->activationType), used->name});
    }
    if (const auto* forbidden = std::get_if<K::Forbidden>(&kind.value))
        return fdn::l10n::format(moduleName, QStringLiteral("shortcut.conflict.forbidden %@ %@"),
                                 {text, forbidden->name});
    if (const auto* blocked = std::get_if<K::PrecedenceBlocked>(&kind.value)) {
        return fdn::l10n::format(moduleName, QStringLiteral("shortcut.conflict.precedenceBlocked %@ %@"),
                                 {text, blocked->by});
    }
    return fdn::l10n::format(moduleName, QStringLiteral("shortcut.conflict.reservedBySystem %@"), {text});
}

QString advisoryMessage(const ShortcutsKit::KeyComboPtr& combo, ShortcutsKit::KeyCodeTransformer& keyLabels)
{
    return fdn::l10n::format(moduleName, QStringLiteral("shortcut.advisory.precedenceWarning %@"),
                             {comboText(combo, keyLabels)});
}

} // namespace AppUI
