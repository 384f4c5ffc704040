#include "ReadAloud/Panels/floating_tooltip_panel.h"

#include "ReadAloud/Panels/floating_panels.h"
#include "ReadAloud/Panels/panel_geometry.h"

#include "AppUI/floating_panel.h"
#include "AppUI/panel_form.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QQuickItem>
#include <QScreen>

#include <chrono>
#include <cmath>

namespace vorela::readaloud {

FloatingTooltipPanel::FloatingTooltipPanel(const QUrl& source, AppUI::PanelForm::Services forms)
    : FloatingPanel(QCoreApplication::translate("Vorela", "Read aloud tip"), Qt::WindowTransparentForInput,
                    forms.engine, nullptr)
{
    setColor(Qt::transparent);
    setResizeMode(QQuickView::SizeRootObjectToView);
    AppUI::followAppearance(*this, forms);
    setSource(source);
    // Cut to its plate, drawn opaque, while no compositing manager runs.
    new AppUI::PanelForm(*this, forms);
    positionAtTopRight();
}

void FloatingTooltipPanel::setContentProperty(const char* name, const QVariant& value)
{
    if (QQuickItem* root = rootObject())
        root->setProperty(name, value);
}

void FloatingTooltipPanel::positionAtTopRight()
{
    QSize fitting = size();
    if (const QQuickItem* root = rootObject())
        fitting = QSize(static_cast<int>(std::ceil(root->implicitWidth())),
                        static_cast<int>(std::ceil(root->implicitHeight())));
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.append(screen->geometry());
    std::optional<QRect> main;
    if (const QScreen* screen = mainScreen())
        main = screen->geometry();
    // Without any screen there is nowhere to go: the panel stays where it was.
    const std::optional<QRect> screen = screenUnderPointer(QCursor::pos(), screens, main);
    if (!screen)
        return;
    setGeometry(tooltipFrame(*screen, fitting));
}

TooltipAnimator::TooltipAnimator(fdn::Clock& clock, QObject* parent) : QObject(parent), m_clock(clock) {}

TooltipAnimator::~TooltipAnimator()
{
    for (const auto& [panel, item] : m_dismissWorkItems)
        item.cancel();
}

void TooltipAnimator::show(QWindow* panel)
{
    if (!panel)
        return;
    if (panel->isVisible() && !isFadingOut(panel))
        return;
    if (!panel->isVisible()) {
        if (!AppUI::canShowFloatingPanel(panel->title()))
            return;
        AppUI::setPanelOpacity(*panel, 0);
        panel->show();
    }
    fade(panel, 1, fadeInMs, false);
}

void TooltipAnimator::scheduleDismiss(QWindow* panel, double seconds)
{
    if (!panel)
        return;
    if (auto it = m_dismissWorkItems.find(panel); it != m_dismissWorkItems.end())
        it->second.cancel();
    else
        connect(panel, &QObject::destroyed, this, [this, panel] {
            m_dismissWorkItems.erase(panel);
            m_fades.erase(panel);
            m_fadingOut.erase(panel);
        });
    const double delay = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
    QPointer<QWindow> weak(panel);
    QPointer<TooltipAnimator> self(this);
    m_dismissWorkItems[panel] = m_clock.after(
        std::chrono::duration_cast<fdn::Duration>(std::chrono::duration<double>(delay)), [weak, self] {
            if (weak && self)
                self->dismiss(weak);
        });
}

void TooltipAnimator::dismiss(QWindow* panel)
{
    if (!panel)
        return;
    fade(panel, 0, fadeOutMs, true);
}

bool TooltipAnimator::isFadingOut(QWindow* panel) const
{
    const auto it = m_fadingOut.find(panel);
    return it != m_fadingOut.end() && it->second;
}

void TooltipAnimator::fade(QWindow* panel, qreal to, int durationMs, bool hideAtEnd)
{
    if (auto it = m_fades.find(panel); it != m_fades.end() && it->second)
        it->second->stop();
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(AppUI::panelOpacity(*panel));
    animation->setEndValue(to);
    animation->setDuration(durationMs);
    QPointer<QWindow> weak(panel);
    connect(animation, &QVariantAnimation::valueChanged, panel, [weak](const QVariant& value) {
        if (weak)
            AppUI::setPanelOpacity(*weak, value.toReal());
    });
    m_fadingOut[panel] = hideAtEnd;
    connect(animation, &QVariantAnimation::finished, this, [this, weak, hideAtEnd] {
        if (!weak)
            return;
        m_fadingOut[weak] = false;
        if (hideAtEnd)
            weak->hide();
    });
    m_fades[panel] = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace vorela::readaloud
