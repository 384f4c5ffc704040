#include "AppUI/window_fade_in.h"

#include <QEasingCurve>
#include <QPropertyAnimation>
#include <QWindow>

namespace AppUI {

void fadeInWindow(QWindow* window)
{
    if (!window)
        return;
    auto* animation = new QPropertyAnimation(window, "opacity", window);
    animation->setDuration(windowFadeInMilliseconds);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setEndValue(1.0);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace AppUI
