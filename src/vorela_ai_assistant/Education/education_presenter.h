#pragma once

// Shows one guided-dictation run: the current step's card beside the dictation pill, and during
// the spotlight step a dim panel on the pill's screen with a hole on the pill. It follows the
// pill's place and the screens, and turns Esc (observed, never grabbed) and presses on the card
// into the coordinator's events. Without a compositing manager there is no dimming: only the card.

#include "Education/education_coordinator.h"
#include "Education/education_panels.h"

#include "AppUI/window_release.h"

#include "Foundation/stream.h"
#include "Foundation/task.h"

#include <QMetaObject>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QScreen;

namespace ShortcutsKit {
class ContextualKeyMonitor;
}

namespace vorela {

struct PillPlacement;
class PillEducationControlProtocol;

namespace EducationPlacement {
// The card's frame: centred on the pill, 12 inside the screen's sides (the right one wins), its
// bottom 38 below the pill panel's top and its top at least 12 below the screen's (y-down, Qt).
QRectF containerFrame(const QRectF& pill, const QRectF& screen, QSizeF size);
// The pill's centre in the dim panel's own coordinates.
QPointF spotlightCenter(const QRectF& pill, const QRectF& screen);
} // namespace EducationPlacement

struct EducationPresenterEnvironment
{
    // The hold-to-dictate key's label; empty when none is set.
    std::function<QString()> keyLabel;
    // Whether translucent windows are composed; without it no dim panel is made.
    std::function<bool()> isCompositing;
    // Esc watched while the run shows; `handler` runs on the main thread.
    std::function<std::unique_ptr<ShortcutsKit::ContextualKeyMonitor>(std::function<void()> handler)> escapeMonitor;
    // What the panels' colours follow; none: each panel's engine's own appearance.
    std::shared_ptr<VRLDesignKit::Appearance> appearance;
    // Cuts the step card's window to the card where nothing composes it; none: never cut.
    AppUI::PanelForm::Services forms;
};

// Main thread.
class EducationPresenter final : public std::enable_shared_from_this<EducationPresenter>
{
public:
    static constexpr double containerFadeOut = 0.6;
    static constexpr double dimFadeIn = 0.25;
    static constexpr double dimFadeOut = 0.5;

    EducationPresenter(std::shared_ptr<EducationCoordinator> coordinator,
                       std::shared_ptr<PillEducationControlProtocol> pill, EducationPresenterEnvironment environment);
    ~EducationPresenter();

    void start(fdn::AsyncStream<EducationStep> steps);
    // Everything faded out and unmapped within 0.6 s; tasks and monitors stopped.
    void tearDown();

    EducationStepContainerPanel* containerPanel() const { return m_containerPanel.get(); }
    std::size_t dimPanelCount() const { return m_dimPanels.size(); }
    EducationDimPanel* dimPanel(std::size_t index) const { return m_dimPanels[index].get(); }
    EducationStep currentStep() const { return m_currentStep; }

    // The screens changed: one dim panel for each.
    void synchronizeDimPanels();

private:
    void present(EducationStep step);
    void placementChanged(std::optional<PillPlacement> placement);
    void updateContainerPanel();
    void showSpotlight();
    void hideDimming();

    std::shared_ptr<EducationCoordinator> m_coordinator;
    std::shared_ptr<PillEducationControlProtocol> m_pill;
    EducationPresenterEnvironment m_environment;
    fdn::Logger m_logger{QStringLiteral("com.vorela.ai-assistant.EducationPresenter")};
    std::unique_ptr<EducationStepContainerPanel> m_containerPanel;
    std::vector<std::unique_ptr<EducationDimPanel>> m_dimPanels;
    // A panel per screen leaves tens of MB of freed heap that glibc keeps under blocks still in
    // use: handed back once the panels went, after their fades, which outlive the presenter.
    AppUI::WindowRelease m_windowRelease;
    struct Placement
    {
        QScreen* screen = nullptr;
        QRectF screenFrame;
        QRectF frame;
    };
    std::optional<Placement> m_lastPlacement;
    EducationStep m_currentStep = EducationStep::pillHighlight;
    std::optional<EducationStepContent> m_currentContent;
    fdn::TaskHandle<void> m_stepTask;
    fdn::TaskHandle<void> m_placementTask;
    std::vector<QMetaObject::Connection> m_screenConnections;
    std::unique_ptr<ShortcutsKit::ContextualKeyMonitor> m_escapeMonitor;
};

} // namespace vorela
