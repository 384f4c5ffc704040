#include "GrammarPolish/grammar_polish_language_menu.h"

#include "GrammarPolish/grammar_polish_overlay_view_model.h"

#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QQuickItem>

namespace vorela::grammarpolish {

namespace {

using GrammarPolishKit::GrammarPolishTranslationLanguage;
constexpr int languageCount = static_cast<int>(GrammarPolishTranslationLanguage::ukrainian) + 1;

QPointer<QMenu>& current()
{
    static QPointer<QMenu> menu;
    return menu;
}

} // namespace

void languageMenuItemChosen(int tag, const LanguageChosen& onSelect)
{
    if (tag < 0 || tag >= languageCount || !onSelect)
        return;
    onSelect(static_cast<GrammarPolishTranslationLanguage>(tag));
}

std::unique_ptr<QMenu> makeLanguageMenu(GrammarPolishTranslationLanguage selected, LanguageChosen onSelect)
{
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("grammarPolishLanguageMenu"));
    for (int tag = 0; tag < languageCount; ++tag) {
        const auto language = static_cast<GrammarPolishTranslationLanguage>(tag);
        // Display names are fixed texts; QAction shows them as they are (no markup, no mnemonic
        // is parsed from a name without '&').
        QAction* action = menu->addAction(GrammarPolishKit::GrammarPolishTranslationLanguages::displayName(language));
        action->setData(tag);
        action->setCheckable(true);
        action->setChecked(language == selected);
        QObject::connect(action, &QAction::triggered, menu.get(),
                         [onSelect, tag] { languageMenuItemChosen(tag, onSelect); });
    }
    return menu;
}

QPointF languageMenuOrigin(const QQuickItem& label)
{
    return label.mapToGlobal(QPointF(0, -4));
}

void GrammarPolishLanguageMenuOpener::open(QQuickItem* label, GrammarPolishOverlayViewModel* model)
{
    if (!label || !model || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    if (current())
        current()->close();
    QPointer<GrammarPolishOverlayViewModel> target(model);
    QMenu* menu =
        makeLanguageMenu(model->selectedTranslationLanguage(), [target](GrammarPolishTranslationLanguage language) {
            if (target)
                target->translationLanguageChosen(static_cast<int>(language));
        }).release();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(model, &QObject::destroyed, menu, &QMenu::close);
    connect(label, &QObject::destroyed, menu, &QMenu::close);
    current() = menu;
    menu->popup(languageMenuOrigin(*label).toPoint());
}

QMenu* GrammarPolishLanguageMenuOpener::openMenu()
{
    return current();
}

} // namespace vorela::grammarpolish
