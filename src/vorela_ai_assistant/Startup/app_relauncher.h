#pragma once

// Quits and starts the application again, for permissions that only a new process sees. A small
// shell loop waits for this process to end and then starts the executable; the process id and
// the executable's path reach the shell as positional arguments, never as command text.

#include "Startup/app_relaunching.h"

#include "Foundation/container.h"
#include "Foundation/log.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace vorela {

class AppRelauncher final : public AppRelaunching
{
public:
    // Starts `program` with `arguments` detached; false when it could not be started.
    using Starter = std::function<bool(const QString& program, const QStringList& arguments)>;

    static const QString waitAndStartScript;

    AppRelauncher(Starter starter, std::function<void()> quit, qint64 processId, QString executablePath);
    // This process, QProcess::startDetached and a quit of the application.
    AppRelauncher();

    bool relaunch() override;
    QStringList shellArguments() const;

private:
    Starter m_starter;
    std::function<void()> m_quit;
    qint64 m_processId;
    QString m_executablePath;
    fdn::Logger m_logger;
};

std::shared_ptr<AppRelaunching> makeAppRelauncher(fdn::ServiceContainer& container);
// Fills the composition's "appRelauncher" entry with this process's relauncher.
void registerAppRelauncher(fdn::ServiceContainer& container);

} // namespace vorela
