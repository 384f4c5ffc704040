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

} // namespace Platform::Accessibility::testing
