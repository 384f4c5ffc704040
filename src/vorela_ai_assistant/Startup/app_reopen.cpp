#include "Startup/app_reopen.h"

#include <QGuiApplication>
#include <QWindow>

namespace vorela {

ReopenRoute decideReopen(const ReopenFacts& facts)
{
    if (facts.dictationActiveOrSettling)
        return ReopenRoute::suppressed;
    if (facts.state == ApplicationUserState::onboarding)
        return ReopenRoute::onboarding;
    if (facts.hasMainWindowController)
        return ReopenRoute::mainWindow;
    if (facts.hasPromotableWindow)
        return ReopenRoute::promoteWindow;
    return ReopenRoute::none;
}

QString reopenLogLine(ReopenRoute route)
{
    switch (route) {
    case ReopenRoute::suppressed:
        return QStringLiteral(
            "Reopen: suppressed - dictation active or settling, preserving target-app focus (MAC-3417)");
    case ReopenRoute::onboarding:
        return QStringLiteral("Reopen: routing to onboarding reopen request");
    case ReopenRoute::mainWindow:
        return QStringLiteral("Reopen: showing main window");
    case ReopenRoute::promoteWindow:
        return QStringLiteral("Reopen: promoting existing visible window");
    case ReopenRoute::none:
        break;
    }
    return QStringLiteral("Reopen: no main window controller and no promotable window");
}

bool reopenContinuesByDefault(ReopenRoute route)
{
    return route != ReopenRoute::suppressed && route != ReopenRoute::onboarding;
}

QWindow* promotableWindow()
{
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (!window->isVisible() || window->flags().testFlag(Qt::WindowDoesNotAcceptFocus)
            || window->flags().testFlag(Qt::X11BypassWindowManagerHint))
            continue;
        const Qt::WindowType type = window->type();
        if (type == Qt::Window || type == Qt::Dialog)
            return window;
    }
    return nullptr;
}

} // namespace vorela
