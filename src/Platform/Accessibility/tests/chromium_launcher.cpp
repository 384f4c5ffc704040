#include "chromium_launcher.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <unistd.h>

namespace Platform::Accessibility::testing {

bool ChromiumLauncher::isInstalled()
{
    return !QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty();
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
    return startProcess(QStringLiteral("chromium"), arguments, messages);
}

bool ChromiumLauncher::startLoggingConsole(const QString& address)
{
    m_browser.setReadChannel(QProcess::StandardError);
    return start(address, Messages::kept, {QStringLiteral("--enable-logging=stderr"), QStringLiteral("--v=0")});
}

std::optional<QString> ChromiumLauncher::consoleMessage(const QString& line) const
{
    // [pid:tid:time:INFO:CONSOLE:1] "<message>", source: file:///... (1)
    const qsizetype from = line.indexOf(QStringLiteral(":CONSOLE"));
    const qsizetype open = from < 0 ? -1 : line.indexOf(u'"', from);
    const qsizetype close = line.lastIndexOf(QStringLiteral("\", source: "));
    if (open < 0 || close <= open)
        return std::nullopt;
    return line.mid(open + 1, close - open - 1);
}

} // namespace Platform::Accessibility::testing
