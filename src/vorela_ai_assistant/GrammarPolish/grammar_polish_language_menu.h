#pragma once
// The translate mode's language menu: a platform menu of the 19 target languages with a check
// mark on the current one, built anew at every opening, its top-left corner 4 px above the
// label's. Choosing an item reports the language; the check mark follows only once the model
// passes the new selection back. Menus are widgets: without a QApplication nothing opens.
// Main thread only.

#include "GrammarPolish/grammar_polish_overlay_view_model.h"
#include "GrammarPolishKit/grammar_polish_mode.h"

#include <QObject>
#include <QPointF>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class QMenu;
class QQuickItem;

namespace vorela::grammarpolish {

using LanguageChosen = std::function<void(GrammarPolishKit::GrammarPolishTranslationLanguage)>;

std::unique_ptr<QMenu> makeLanguageMenu(GrammarPolishKit::GrammarPolishTranslationLanguage selected,
                                        LanguageChosen onSelect);
// An item's tag in 0...18 reports that language; any other tag is ignored.
void languageMenuItemChosen(int tag, const LanguageChosen& onSelect);
// The label's top-left corner, 4 px up, on the screen.
QPointF languageMenuOrigin(const QQuickItem& label);

class GrammarPolishLanguageMenuOpener : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(GrammarPolishLanguageMenu)
    QML_SINGLETON

public:
    using QObject::QObject;
    // Opens the menu for `model` at `label`; it closes when the model or the label goes.
    Q_INVOKABLE void open(QQuickItem* label, vorela::grammarpolish::GrammarPolishOverlayViewModel* model);
    // The open menu, for tests; null when none is open.
    static QMenu* openMenu();
};

} // namespace vorela::grammarpolish
