#include "Startup/app_relauncher.h"

#include "Foundation/actor.h"

#include <QCoreApplication>
#include <QProcess>

namespace vorela {

const QString AppRelauncher::waitAndStartScript = QStringLiteral(
    "while kill -0 \"$1\" >/dev/null 2>&1; do sleep 0.2; done; exec \"$2\"");

AppRelauncher::AppRelauncher(Starter starter, std::function<void()> quit, qint64 processId, QString executablePath)
    : m_starter(std::move(starter))
    , m_quit(std::move(quit))
    , m_processId(processId)
    , m_executablePath(std::move(executablePath))
    , m_logger(QStringLiteral("com.vorela.ai-assistant.AppRelauncher"))
{
}

AppRelauncher::AppRelauncher()
    : AppRelauncher([](const QString& program,
                       const QStringList& arguments) { return QProcess::startDetached(program, arguments); },
                    [] { QCoreApplication::quit(); }, QCoreApplication::applicationPid(),
                    QCoreApplication::applicationFilePath())
{
}

QStringList AppRelauncher::shellArguments() const
{
    // "$0" names the helper in process lists; "$1" and "$2" are data only.
    return {QStringLiteral("-c"), waitAndStartScript, QStringLiteral("vorela-relaunch"), QString::number(m_processId),
            m_executablePath};
}

bool AppRelauncher::relaunch()
{
    fdn::MainActor::assertIsolated();
    if (!m_starter(QStringLiteral("/bin/sh"), shellArguments())) {
        m_logger.error("Relaunch failed: the relaunch helper could not be started; the application keeps running");
        return false;
    }
    m_quit();
    return true;
}

std::shared_ptr<AppRelaunching> makeAppRelauncher(fdn::ServiceContainer&)
{
    return std::make_shared<AppRelauncher>();
}

void registerAppRelauncher(fdn::ServiceContainer& container)
{
    container.replace(appRelauncherKey, fdn::Recipe<AppRelaunching>(makeAppRelauncher));
}

} // namespace vorela
