#pragma once
// Debian's browser with its page content on the accessibility bus, on a profile of its own, for
// the desktop tests and benchmarks (scripts/bootstrap installs chromium). Stopped when destroyed.
#include "browser_launcher.h"

#include <QStringList>

namespace Platform::Accessibility::testing {

class ChromiumLauncher final : public BrowserLauncher
{
public:
    static bool isInstalled();

    // Has every later start of the profile open the windows and tabs of its last session, as a
    // user's "Continue where you left off" does; before the first start.
    bool continueWhereLeftOff();
    // Starts the browser on `address` (none: what its profile opens) with `extraArguments`; false
    // when it did not start. After it quit, the same profile starts again.
    bool start(const QString& address, Messages messages = Messages::dropped, const QStringList& extraArguments = {});
    // Started on `address` with its pages' console messages kept on its error channel, the read
    // channel.
    bool startLoggingConsole(const QString& address);

private:
    std::optional<QString> consoleMessage(const QString& line) const override;
};

} // namespace Platform::Accessibility::testing
