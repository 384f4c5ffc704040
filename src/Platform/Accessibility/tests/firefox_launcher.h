#pragma once
// Debian's own browser, Firefox ESR (scripts/bootstrap installs firefox-esr), as a desktop with
// assistive technology runs it (GNOME_ACCESSIBILITY=1), on a fresh profile of its own that shows
// no first-run pages, reaches for no network and prints its pages' console messages on its output
// channel ("console.log: …"). Stopped when destroyed.
#include "browser_launcher.h"

namespace Platform::Accessibility::testing {

class FirefoxLauncher final : public BrowserLauncher
{
public:
    static bool isInstalled();

    // Starts the browser on `address`; false when it did not start. Its output channel is the
    // read channel.
    bool start(const QString& address, Messages messages = Messages::dropped);
    // Has the running browser show `address` in its tab in place of its page, as a link opened
    // from another program does; false when it was not handed over.
    bool open(const QString& address);

private:
    std::optional<QString> consoleMessage(const QString& line) const override;
    QString profile() const { return m_folder.filePath(QStringLiteral("profile")); }
};

} // namespace Platform::Accessibility::testing
