#pragma once
// Debian's browser with its page content on the accessibility bus, on a profile of its own, for
// the desktop tests and benchmarks (scripts/bootstrap installs chromium). Stopped when destroyed.
#include "atspi_test_client.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <optional>

namespace Platform::Accessibility::testing {

class ChromiumLauncher
{
public:
    // Where the browser's own messages go.
    enum class Messages { dropped, forwarded, kept };

    static bool isInstalled();

    ChromiumLauncher() = default;
    ~ChromiumLauncher();
    ChromiumLauncher(const ChromiumLauncher&) = delete;
    ChromiumLauncher& operator=(const ChromiumLauncher&) = delete;

    // Writes `html` as `fileName` in the launcher's own folder: its file:// address, or nothing.
    std::optional<QString> writePage(const QByteArray& html, const QString& fileName = QStringLiteral("page.html"));
    // Has every later start of the profile open the windows and tabs of its last session, as a
    // user's "Continue where you left off" does; before the first start.
    bool continueWhereLeftOff();
    // Starts the browser on `address` (none: what its profile opens) with `extraArguments`; false
    // when it did not start. After it quit, the same profile starts again.
    bool start(const QString& address, Messages messages = Messages::dropped, const QStringList& extraArguments = {});
    // The browser's application once it is on the bus at `busAddress`.
    std::optional<AccessibleRef> waitForApplication(const QString& busAddress, std::chrono::milliseconds timeout) const;
    void stop();

    QProcess& process() { return m_browser; }
    qint64 processId() const { return m_browser.processId(); }

private:
    QTemporaryDir m_folder;
    QProcess m_browser;
};

} // namespace Platform::Accessibility::testing
