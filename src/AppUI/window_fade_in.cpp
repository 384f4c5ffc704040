#include "AppUI/window_fade_in.h"

#include "AppUI/floating_panel.h"

#include <QEasingCurve>
#include <QPointer>
#include <QVariantAnimation>
#include <QWindow>

namespace AppUI {

void fadeInWindow(QWindow* window)
{
    if (!window)
        return;
    auto* animation = new QVariantAnimation(window);
    animation->setDuration(windowFadeInMilliseconds);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(panelOpacity(*window));
    animation->setEndValue(1.0);
    QObject::connect(animation, &QVariantAnimation::valueChanged, window,
                     [window = QPointer<QWindow>(window)](const QVariant& value) {
        if (window)
            setPanelOpacity(*window, value.toReal());
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace AppUI
