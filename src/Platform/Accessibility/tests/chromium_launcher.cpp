#include "chromium_launcher.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <unistd.h>

namespace Platform::Accessibility::testing {

bool ChromiumLauncher::isInstalled()
{
    return !QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty();
}

ChromiumLauncher::~ChromiumLauncher()
{
    stop();
}

std::optional<QString> ChromiumLauncher::writePage(const QByteArray& html, const QString& fileName)
{
    if (!m_folder.isValid())
        return std::nullopt;
    QFile page(m_folder.filePath(fileName));
    if (!page.open(QIODevice::WriteOnly) || page.write(html) != html.size())
        return std::nullopt;
    return QStringLiteral("file://") + page.fileName();
}

bool ChromiumLauncher::continueWhereLeftOff()
{
    if (!m_folder.isValid() || !QDir().mkpath(m_folder.filePath(QStringLiteral("profile/Default"))))
        return false;
    // The profile's own setting; the browser keeps the rest of its preferences beside it.
    const QByteArray preferences = R"({"session":{"restore_on_startup":1}})";
    QFile file(m_folder.filePath(QStringLiteral("profile/Default/Preferences")));
    return file.open(QIODevice::WriteOnly) && file.write(preferences) == preferences.size();
}

bool ChromiumLauncher::start(const QString& address, Messages messages, const QStringList& extraArguments)
{
    if (!m_folder.isValid())
        return false;
    // Page content reaches the bus only with the renderer's accessibility forced on; the basic
    // password store keeps it from asking for a keyring.
    QStringList arguments = {QStringLiteral("--force-renderer-accessibility"),
                             QStringLiteral("--password-store=basic"),
                             QStringLiteral("--user-data-dir=") + m_folder.filePath(QStringLiteral("profile")),
                             QStringLiteral("--no-first-run"),
                             QStringLiteral("--no-default-browser-check"),
                             QStringLiteral("--disable-gpu")};
    // Chromium refuses to start as root inside its sandbox.
    if (::geteuid() == 0)
        arguments << QStringLiteral("--no-sandbox");
    arguments << extraArguments;
    if (!address.isEmpty())
        arguments << address;
    m_browser.setStandardOutputFile(QProcess::nullDevice());
    if (messages == Messages::dropped)
        m_browser.setStandardErrorFile(QProcess::nullDevice());
    else if (messages == Messages::forwarded)
        m_browser.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_browser.start(QStringLiteral("chromium"), arguments);
    return m_browser.waitForStarted(10000);
}

std::optional<AccessibleRef> ChromiumLauncher::waitForApplication(const QString& busAddress,
                                                                  std::chrono::milliseconds timeout) const
{
    AtspiTestClient atspi(busAddress, std::chrono::milliseconds(1000));
    return QCoro::waitFor(atspi.waitForApplication(m_browser.processId(), timeout));
}

void ChromiumLauncher::stop()
{
    if (m_browser.state() == QProcess::NotRunning)
        return;
    m_browser.terminate();
    if (!m_browser.waitForFinished(5000)) {
        m_browser.kill();
        m_browser.waitForFinished(2000);
    }
}

} // namespace Platform::Accessibility::testing
