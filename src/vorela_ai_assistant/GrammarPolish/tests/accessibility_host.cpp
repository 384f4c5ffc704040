// Every grammar polish surface for the accessibility walk, in its floating panel: the card with
// its instruction bar, the disable menu, a primary chevron beside no card, one under an open
// card (hidden from screen readers) and a handoff chevron under an open card. Says "ready" once
// they are exposed.
#include "AppUI/testing/panel_forms.h"
#include "GrammarPolish/grammar_polish_overlay_view_model.h"
#include "GrammarPolish/grammar_polish_panel.h"
#include "Platform/Accessibility/tests/accessibility_host_ready.h"

#include <QApplication>
#include <QFont>

#include <functional>
#include <utility>

using namespace vorela::grammarpolish;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
    GrammarPolishOverlayViewModel card(QStringList{QStringLiteral("en-US")});
    card.setPresentation(GrammarPolishPresentation::popover);
    card.setSourceText(QStringLiteral("Teh cat sat."));
    card.setSuggestionText(QStringLiteral("The cat sat."));
    card.setIsCustomInstructionVisible(true);
    GrammarPolishOverlayViewModel resting(QStringList{QStringLiteral("en-US")});
    GrammarPolishOverlayViewModel handoff(QStringList{QStringLiteral("en-US")});
    handoff.setPresentation(GrammarPolishPresentation::popover);

    // What each control runs is said in the card's heading, for the walk to read.
    const auto says = [&card](const QString& what) { card.setHeader(QStringLiteral("pressed ") + what); };
    using Callbacks = GrammarPolishOverlayViewModel::Callbacks;
    card.assign(&Callbacks::onModeTapped, std::function<void(GrammarPolishMode)>([says](GrammarPolishMode mode) {
        says(GrammarPolishOverlayViewModel::modeTitle(static_cast<int>(mode)));
    }));
    const std::pair<std::function<void()> Callbacks::*, const char*> taps[] = {
        {&Callbacks::onCopyTapped, "copy"},          {&Callbacks::onAcceptTapped, "insert"},
        {&Callbacks::onRegenerateTapped, "retry"},   {&Callbacks::onPowerButtonTapped, "power"},
        {&Callbacks::onDisableMenuCancel, "cancel"}, {&Callbacks::onReviseTapped, "rewrite"},
    };
    for (const auto& [slot, what] : taps)
        card.assign(slot, std::function<void()>([says, what = QString::fromLatin1(what)] { says(what); }));
    card.assign(&Callbacks::onDisableSelected,
                std::function<void(GrammarPolishDisableKind)>(
                    [says](GrammarPolishDisableKind) { says(QStringLiteral("disable")); }));
    resting.assign(&Callbacks::onChevronTapped, std::function<void()>([says] { says(QStringLiteral("chevron")); }));
    handoff.assign(&Callbacks::onChevronTapped, std::function<void()>([says] { says(QStringLiteral("handoff")); }));

    GrammarPolishPanel cardPanel(GrammarPolishSurface::card, card, AppUI::testing::sharedPanelEngine());
    cardPanel.resize(card.preferredCardSize().toSize());
    cardPanel.setPosition(20, 20);
    GrammarPolishPanel menuPanel(GrammarPolishSurface::disableMenu, card, AppUI::testing::sharedPanelEngine());
    menuPanel.setPosition(600, 20);
    GrammarPolishPanel underCard(GrammarPolishSurface::chevron, card, AppUI::testing::sharedPanelEngine());
    GrammarPolishPanel restingChevron(GrammarPolishSurface::chevron, resting, AppUI::testing::sharedPanelEngine());
    GrammarPolishPanel handoffChevron(GrammarPolishSurface::handoffChevron, handoff,
                                      AppUI::testing::sharedPanelEngine());
    int x = 600;
    for (GrammarPolishPanel* chevron : {&underCard, &restingChevron, &handoffChevron}) {
        chevron->resize(20, 18);
        chevron->setPosition(x += 30, 300);
    }
    QList<QWindow*> windows{&cardPanel, &menuPanel, &underCard, &restingChevron, &handoffChevron};
    for (QWindow* window : windows)
        window->show();
    Platform::Accessibility::testing::sayReadyWhenExposed(windows);
    return app.exec();
}
