#pragma once
// The learned-word toast over the dictation toast panel: the word with its Undo at the bottom
// centre of the screen under the pointer, the ring counting down the service's 5 seconds. The
// service keeps its own countdown and hides the toast itself, so the panel's expiry does nothing.

#include "DictationFlow/pill_toast_panel.h"
#include "Dictation/Learning/Learning/dictionary_auto_learn_service.h"

#include <memory>

namespace vorela {

class LearnedWordToastPanel final : public LearnedWordToast
{
public:
    explicit LearnedWordToastPanel(std::unique_ptr<DictationFlow::PillToastPanel> panel);

    // The dictionary's own toast; none without a GUI application (no windows to show it in).
    static std::unique_ptr<LearnedWordToast> make(AppUI::PanelForm::Services forms,
                                                  fdn::Clock& clock = fdn::defaultClock());

    void setActions(std::function<void()> undo, std::function<void()> dismiss) override;
    void present(const QString& word) override;
    void fadeOut() override;

    DictationFlow::PillToastPanel& panel() { return *m_panel; }

private:
    std::unique_ptr<DictationFlow::PillToastPanel> m_panel;
};

} // namespace vorela
