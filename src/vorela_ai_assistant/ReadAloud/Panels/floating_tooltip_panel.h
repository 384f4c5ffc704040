#pragma once
// The click-through floating window behind the speed and latency tooltips, and the animator
// that fades such a window in and out after a delay. Main thread only.

#include "AppUI/floating_panel.h"
#include "AppUI/panel_form.h"
#include "Foundation/clock.h"
#include "Foundation/task.h"

#include <memory>
#include <QObject>
#include <QPointer>
#include <QQuickView>
#include <QVariantAnimation>

#include <map>

namespace vorela::readaloud {

// Frameless, always on top, never focused, transparent for input; hosts one QML label and sits
// near the top-right corner of the screen under the pointer.
class FloatingTooltipPanel : public AppUI::FloatingPanel<QQuickView>
{
    Q_OBJECT

public:
    // `source` is the content's QML file, loaded at once, in the forms' engine (none: the view's own).
    FloatingTooltipPanel(const QUrl& source, AppUI::PanelForm::Services forms);

    // Sizes the window to its content and moves it to the top-right corner of the screen under
    // the pointer. Subclasses call it after every content change.
    void positionAtTopRight();

protected:
    void setContentProperty(const char* name, const QVariant& value);
};

class TooltipAnimator final : public QObject
{
    Q_OBJECT

public:
    static constexpr int fadeInMs = 150;
    static constexpr int fadeOutMs = 250;

    explicit TooltipAnimator(fdn::Clock& clock = fdn::defaultClock(), QObject* parent = nullptr);
    ~TooltipAnimator() override;

    // Fades a hidden panel in (unless it cannot show now: `AppUI::canShowFloatingPanel`); a shown
    // one is left alone, one fading out comes back.
    void show(QWindow* panel);
    // Replaces the panel's pending fade-out with one starting `seconds` from now (0 allowed).
    void scheduleDismiss(QWindow* panel, double seconds);
    // The fade-out itself, run by the scheduled work.
    void dismiss(QWindow* panel);

    bool isFadingOut(QWindow* panel) const;

private:
    void fade(QWindow* panel, qreal to, int durationMs, bool hideAtEnd);

    fdn::Clock& m_clock;
    std::map<QWindow*, fdn::TaskHandle<void>> m_dismissWorkItems;
    std::map<QWindow*, QPointer<QVariantAnimation>> m_fades;
    std::map<QWindow*, bool> m_fadingOut;
};

} // namespace vorela::readaloud
