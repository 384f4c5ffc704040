#include "Composition/learned_word_toast_panel.h"

#include <QGuiApplication>

namespace vorela {

LearnedWordToastPanel::LearnedWordToastPanel(std::unique_ptr<DictationFlow::PillToastPanel> panel)
    : m_panel(std::move(panel))
{
}

std::unique_ptr<LearnedWordToast> LearnedWordToastPanel::make(AppUI::PanelForm::Services forms, fdn::Clock& clock)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return nullptr;
    return std::make_unique<LearnedWordToastPanel>(
        DictationFlow::PillToastPanel::makeDictionaryAutoAdd(forms, nullptr, clock));
}

void LearnedWordToastPanel::setActions(std::function<void()> undo, std::function<void()> dismiss)
{
    m_panel->setOnUndo(std::move(undo));
    m_panel->setOnDismiss(std::move(dismiss));
}

void LearnedWordToastPanel::present(const QString& word)
{
    m_panel->showDictionaryWordAdded(word);
    m_panel->updateFrame();
    m_panel->fadeIn();
    m_panel->show(DictionaryAutoLearnService::kToastCountdown, [] {});
}

void LearnedWordToastPanel::fadeOut()
{
    m_panel->cancelCountdown();
    m_panel->fadeOut();
}

} // namespace vorela
