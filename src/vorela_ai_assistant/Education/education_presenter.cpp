#include "Education/education_presenter.h"

#include "Dictation/Pill/dictation_pill_service.h"
#include "ShortcutsKit/contextual_key_monitor.h"

#include "Foundation/executor.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace vorela {

namespace EducationPlacement {

QRectF containerFrame(const QRectF& pill, const QRectF& screen, QSizeF size)
{
    const double x = std::min(screen.right() - size.width() - 12,
                              std::max(pill.center().x() - size.width() / 2, screen.left() + 12));
    const double y = std::max(pill.top() + 56 - 18 - size.height(), screen.top() + 12);
    return {x, y, size.width(), size.height()};
}

QPointF spotlightCenter(const QRectF& pill, const QRectF& screen)
{
    return pill.center() - screen.topLeft();
}

} // namespace EducationPlacement

EducationPresenter::EducationPresenter(std::shared_ptr<EducationCoordinator> coordinator,
                                       std::shared_ptr<PillEducationControlProtocol> pill,
                                       EducationPresenterEnvironment environment)
    : m_coordinator(std::move(coordinator))
    , m_pill(std::move(pill))
    , m_environment(std::move(environment))
{
}

EducationPresenter::~EducationPresenter()
{
    m_stepTask.cancel();
    m_placementTask.cancel();
    for (const QMetaObject::Connection& connection : m_screenConnections)
        QObject::disconnect(connection);
}

void EducationPresenter::start(fdn::AsyncStream<EducationStep> steps)
{
    const std::weak_ptr<EducationPresenter> weak = weak_from_this();
    if (!m_escapeMonitor && m_environment.escapeMonitor) {
        m_escapeMonitor = m_environment.escapeMonitor([weak] {
            if (const auto self = weak.lock())
                self->m_coordinator->send(EducationCoordinator::EducationEvent::escPressed);
        });
        if (m_escapeMonitor)
            m_escapeMonitor->start();
    }
    synchronizeDimPanels();
    if (m_screenConnections.empty()) {
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            const auto resync = [weak] {
                if (const auto self = weak.lock())
                    self->synchronizeDimPanels();
            };
            m_screenConnections.push_back(QObject::connect(app, &QGuiApplication::screenAdded, app, resync));
            m_screenConnections.push_back(QObject::connect(app, &QGuiApplication::screenRemoved, app, resync));
        }
    }
    auto placements = [weak, updates = m_pill->placementUpdates()](std::stop_token token) mutable -> QCoro::Task<void> {
        while (auto placement = co_await updates.next(token)) {
            const auto self = weak.lock();
            if (!self || token.stop_requested())
                co_return;
            self->placementChanged(*placement);
        }
    };
    m_placementTask = fdn::spawn(fdn::mainExecutor(), std::move(placements));
    auto stepReader = [weak, steps = std::move(steps)](std::stop_token token) mutable -> QCoro::Task<void> {
        while (auto step = co_await steps.next(token)) {
            const auto self = weak.lock();
            if (!self || token.stop_requested())
                co_return;
            self->present(*step);
        }
    };
    m_stepTask = fdn::spawn(fdn::mainExecutor(), std::move(stepReader));
}

void EducationPresenter::present(EducationStep step)
{
    m_logger.info(QStringLiteral("Step → ") + educationStepName(step));
    m_currentStep = step;
    if (step == EducationStep::dictationWait) {
        m_currentContent.reset();
        if (m_containerPanel)
            m_containerPanel->fadeOut(containerFadeOut);
        hideDimming();
        return;
    }
    const QString label = m_environment.keyLabel ? m_environment.keyLabel() : QString();
    if (std::optional<EducationStepContent> content = educationStepContent(step, label)) {
        m_currentContent = std::move(content);
        updateContainerPanel();
    }
    if (step == EducationStep::pillHighlight)
        showSpotlight();
    else
        hideDimming();
}

void EducationPresenter::placementChanged(std::optional<PillPlacement> placement)
{
    // A hidden pill keeps the card where it was.
    if (!placement || !placement->screen.screen) {
        m_lastPlacement.reset();
        return;
    }
    m_lastPlacement = Placement{placement->screen.screen.data(), placement->screen.frames.geometry, placement->frame};
    updateContainerPanel();
    if (m_currentStep == EducationStep::pillHighlight)
        showSpotlight();
}

void EducationPresenter::updateContainerPanel()
{
    if (!m_currentContent || !m_lastPlacement)
        return;
    if (!m_containerPanel) {
        m_containerPanel = std::make_unique<EducationStepContainerPanel>(
            *m_currentContent, m_environment.appearance.get(), m_environment.forms);
        const std::weak_ptr<EducationPresenter> weak = weak_from_this();
        const auto tapped = [weak] {
            if (const auto self = weak.lock())
                self->m_coordinator->send(EducationCoordinator::EducationEvent::xTapped);
        };
        m_containerPanel->onCloseTap = tapped;
        m_containerPanel->onContentTap = tapped;
    }
    const QSizeF oldSize = QSizeF(m_containerPanel->size());
    const bool wasVisible = m_containerPanel->isVisible();
    m_containerPanel->update(*m_currentContent);
    const QSizeF size = m_containerPanel->fittingSize(*m_currentContent);
    const QRectF frame = EducationPlacement::containerFrame(m_lastPlacement->frame, m_lastPlacement->screenFrame, size);
    if (wasVisible)
        m_containerPanel->move(frame, size != oldSize);
    else
        m_containerPanel->show(frame);
    if (m_currentStep == EducationStep::pillHighlight) {
        for (const auto& panel : m_dimPanels) {
            if (panel->targetScreen() == m_lastPlacement->screen)
                panel->setSpotlightCenter(
                    EducationPlacement::spotlightCenter(m_lastPlacement->frame, m_lastPlacement->screenFrame));
        }
    }
}

void EducationPresenter::showSpotlight()
{
    if (!m_lastPlacement)
        return;
    for (const auto& panel : m_dimPanels) {
        if (panel->targetScreen() == m_lastPlacement->screen) {
            panel->setSpotlightCenter(
                EducationPlacement::spotlightCenter(m_lastPlacement->frame, m_lastPlacement->screenFrame));
            panel->fadeIn(dimFadeIn);
        } else {
            panel->fadeOut(dimFadeOut);
        }
    }
}

void EducationPresenter::hideDimming()
{
    for (const auto& panel : m_dimPanels)
        panel->fadeOut(dimFadeOut);
}

void EducationPresenter::synchronizeDimPanels()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    std::erase_if(m_dimPanels, [&screens](const std::unique_ptr<EducationDimPanel>& panel) {
        if (panel->targetScreen() && screens.contains(panel->targetScreen()))
            return false;
        panel->hide();
        return true;
    });
    // Translucency needs a compositing manager: without one a dim panel would be opaque black.
    if (m_environment.isCompositing && !m_environment.isCompositing()) {
        m_dimPanels.clear();
        return;
    }
    for (QScreen* screen : screens) {
        const bool covered = std::any_of(m_dimPanels.begin(), m_dimPanels.end(),
                                         [screen](const auto& panel) { return panel->targetScreen() == screen; });
        if (!covered)
            m_dimPanels.push_back(std::make_unique<EducationDimPanel>(screen, m_environment.appearance.get(),
                                                                      m_environment.forms.engine));
    }
}

void EducationPresenter::tearDown()
{
    if (m_escapeMonitor)
        m_escapeMonitor->stop();
    m_escapeMonitor.reset();
    for (const QMetaObject::Connection& connection : m_screenConnections)
        QObject::disconnect(connection);
    m_screenConnections.clear();
    m_placementTask.cancel();
    m_stepTask.cancel();
    if (m_containerPanel) {
        m_containerPanel->onCloseTap = {};
        m_containerPanel->onContentTap = {};
        // Owned by its own fade: gone once unmapped.
        EducationStepContainerPanel* panel = m_containerPanel.release();
        panel->fadeOut(containerFadeOut, [release = m_windowRelease, panel]() mutable { release.letGo(panel); });
    }
    for (std::unique_ptr<EducationDimPanel>& owned : m_dimPanels) {
        EducationDimPanel* panel = owned.release();
        panel->fadeOut(dimFadeOut, [release = m_windowRelease, panel]() mutable { release.letGo(panel); });
    }
    m_dimPanels.clear();
}

} // namespace vorela
