#pragma once

// The guided dictation's windows: one dim panel per screen (its whole frame, clicks fall
// through, a hole on the pill) and one step panel beside the pill that sizes itself to its card
// and turns a press on the card's close control, or anywhere else on it, into a callback. Both
// are override-redirect floating panels that never take the focus. Main thread.

#include "Education/education_steps.h"

#include "AppUI/floating_panel.h"
#include "AppUI/panel_form.h"
#include "AppUI/pointer_hover.h"

#include <QPointer>
#include <QQuickView>
#include <QRectF>
#include <QTimer>
#include <QVariantMap>

#include <functional>
#include <optional>

class QScreen;
class QVariantAnimation;

namespace VRLDesignKit {
class Appearance;
}

namespace vorela {

// What the views read of a step's content.
QVariantMap educationContentProperties(const EducationStepContent& content);

// The close control's square in the panel's y-down coordinates: the bubble's at its right end,
// the card's 16 inside its top right corner; none for a bubble without one.
std::optional<QRectF> educationCloseArea(const EducationStepContent& content, QSizeF panelSize);
// Whether a press at `point` (y-down) falls on the close control.
bool educationPressClosesStep(const EducationStepContent& content, QSizeF panelSize, QPointF point);
// The panel's size for a card measured at `measured`: whole points, and room for the bubble's
// close control.
QSizeF educationFittingSize(const EducationStepContent& content, QSizeF measured);

class EducationDimPanel final : public AppUI::FloatingPanel<QQuickView>
{
public:
    // None: the engine's own appearance. `sharedEngine` may be null (the view makes its own).
    explicit EducationDimPanel(QScreen* screen, VRLDesignKit::Appearance* appearance = nullptr,
                               QQmlEngine* sharedEngine = nullptr);
    ~EducationDimPanel() override;

    QScreen* targetScreen() const { return m_targetScreen; }
    // In the panel's own y-down coordinates.
    void setSpotlightCenter(QPointF center);
    QPointF spotlightCenter() const { return m_center; }
    void fadeIn(double seconds);
    void fadeOut(double seconds, std::function<void()> completion = {});

private:
    void animateOpacity(double to, double seconds, QEasingCurve curve, std::function<void()> completion);

    QPointer<QScreen> m_targetScreen;
    QPointF m_center;
    QPointer<QVariantAnimation> m_fade;
};

class EducationStepContainerPanel final : public AppUI::FloatingPanel<AppUI::FirstClickHostView>
{
public:
    // Without a compositing manager `forms` cuts the window to its card; none: never cut. Built in
    // the forms' engine (none: the view's own).
    explicit EducationStepContainerPanel(EducationStepContent content, VRLDesignKit::Appearance* appearance = nullptr,
                                         AppUI::PanelForm::Services forms = {});
    ~EducationStepContainerPanel() override;

    const EducationStepContent& content() const { return m_content; }
    // Abandons a fade-out still waiting; keeps the card's visibility, frame and mapping.
    void update(EducationStepContent content);
    QSizeF fittingSize(const EducationStepContent& content);
    // Placed, opaque and mapped; the card appears on the next turn of the event loop.
    void show(const QRectF& frame);
    void move(const QRectF& frame, bool sizeChanged);
    // The card goes at once; the panel is unmapped `seconds` later unless updated first.
    void fadeOut(double seconds, std::function<void()> completion = {});
    bool isContentVisible() const { return m_contentVisible; }
    bool hasPendingFadeOut() const { return m_pendingFadeOut.isActive(); }

    std::function<void()> onCloseTap;
    std::function<void()> onContentTap;

protected:
    bool event(QEvent* event) override;

private:
    void setContentVisible(bool visible);
    void applyContent();

    EducationStepContent m_content;
    bool m_contentVisible = false;
    QTimer m_pendingFadeOut;
    std::function<void()> m_fadeCompletion;
    QPointer<QVariantAnimation> m_move;
};

} // namespace vorela
