#pragma once
// The overlay's panels and their two view models (the card's, shared by the chevron and the
// disable menu, and the hand-off chevron's), each panel made on first use and let go once none has
// shown for a while (a window's scene, its render thread and its code are the program's largest
// share while it sits in the tray); where each goes: the engine's placement in y-up space over
// Qt's screens. Main thread only.

#include "GrammarPolish/grammar_polish_overlay_factory.h"

#include "AppUI/window_release.h"
#include "GrammarPolishKit/grammar_polish_geometry.h"

#include "Foundation/clock.h"
#include "Foundation/task.h"

#include <functional>
#include <memory>

namespace vorela::grammarpolish {

// A screen in Qt's y-down global space.
struct GrammarPolishScreen
{
    QRectF frame;
    QRectF visibleFrame;
};

// How the panels go once none has shown for `after`: deleted, and a second later the freed heap
// handed back. No clock: they stay made.
struct GrammarPolishPanelRelease
{
    fdn::Clock* clock = nullptr;
    fdn::Duration after = std::chrono::seconds(20);
    std::function<void()> returnFreedHeap;
};

class GrammarPolishOverlayPanels
{
public:
    // `screens`: the primary screen first. `cardMade` is told of the card's panel as it is made.
    GrammarPolishOverlayPanels(std::shared_ptr<GrammarPolishOverlayFactory> overlay,
                               std::function<QList<GrammarPolishScreen>()> screens,
                               std::function<void(GrammarPolishPanel&)> cardMade,
                               GrammarPolishPanelRelease release = {});
    ~GrammarPolishOverlayPanels();
    GrammarPolishOverlayPanels(const GrammarPolishOverlayPanels&) = delete;
    GrammarPolishOverlayPanels& operator=(const GrammarPolishOverlayPanels&) = delete;

    GrammarPolishOverlayViewModel& viewModel() { return *m_viewModel; }
    const GrammarPolishOverlayViewModel& viewModel() const { return *m_viewModel; }
    GrammarPolishOverlayViewModel& handoffViewModel() { return *m_handoffViewModel; }
    const GrammarPolishOverlayViewModel& handoffViewModel() const { return *m_handoffViewModel; }

    // Told of every press on any of the panels, made now or later.
    void setPressed(std::function<void()> pressed) { m_pressed = std::move(pressed); }
    // Made on first use, and again after a release.
    GrammarPolishPanel& panel(GrammarPolishSurface surface);
    // None until made, and none once released.
    GrammarPolishPanel* existing(GrammarPolishSurface surface) const;
    bool isShowing(GrammarPolishSurface surface) const;
    // The pointer on one of the shown panels.
    bool holdsPointer() const;
    bool holds(GrammarPolishSurface surface, QPointF point) const;
    bool visiblyHolds(GrammarPolishSurface surface, QPointF point) const;
    // Only one already made.
    void hide(GrammarPolishSurface surface);

    // In Qt's y-down global space, rounded to whole points; sized by `model`, else the card's.
    QRectF frame(bool forCard, const GrammarPolishKit::GrammarPolishAnchor& anchor,
                 const GrammarPolishOverlayViewModel* model = nullptr) const;
    void orderFront(GrammarPolishPanel& panel, const QRectF& frame);
    // The visible card follows its size.
    void repositionCard(const GrammarPolishKit::GrammarPolishAnchor& anchor);

private:
    std::unique_ptr<GrammarPolishPanel>& slot(GrammarPolishSurface surface);
    bool anyShowing() const;
    void visibilityChanged();
    void release();
    const std::unique_ptr<GrammarPolishPanel>& slot(GrammarPolishSurface surface) const;

    std::shared_ptr<GrammarPolishOverlayFactory> m_overlay;
    std::function<QList<GrammarPolishScreen>()> m_screens;
    std::function<void(GrammarPolishPanel&)> m_cardMade;
    std::function<void()> m_pressed;
    std::unique_ptr<GrammarPolishOverlayViewModel> m_viewModel;
    std::unique_ptr<GrammarPolishOverlayViewModel> m_handoffViewModel;
    std::unique_ptr<GrammarPolishPanel> m_card;
    std::unique_ptr<GrammarPolishPanel> m_chevron;
    std::unique_ptr<GrammarPolishPanel> m_handoffChevron;
    std::unique_ptr<GrammarPolishPanel> m_disableMenu;
    GrammarPolishPanelRelease m_release;
    fdn::TaskHandle<void> m_releaseWait;
    AppUI::WindowRelease m_windowRelease;
};

} // namespace vorela::grammarpolish
