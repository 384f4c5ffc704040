#pragma once

// What a reopen of the running application (a second launch) does: nothing while a dictation is
// active or settling, so the field being dictated into keeps the focus; onboarding's own reopen
// while nobody is through onboarding; else the main window, else any visible window we have.

#include "Startup/application_coordinator.h"

#include <QString>

class QWindow;

namespace vorela {

enum class ReopenRoute { suppressed, onboarding, mainWindow, promoteWindow, none };

struct ReopenFacts
{
    bool dictationActiveOrSettling = false;
    ApplicationUserState state = ApplicationUserState::onboarding;
    bool hasMainWindowController = false;
    bool hasPromotableWindow = false;
};

ReopenRoute decideReopen(const ReopenFacts& facts);

// The log line of a route (the received line is logged before, for every reopen).
QString reopenLogLine(ReopenRoute route);

// Whether the desktop's default reopen should still run (the route's answer).
bool reopenContinuesByDefault(ReopenRoute route);

// The first of our top-level windows that is shown and can take the focus: panels, pop-ups and
// tool tips never come forward on a reopen.
QWindow* promotableWindow();

} // namespace vorela
