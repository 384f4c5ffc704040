#include "Foundation/process.h"

#include "Foundation/errors.h"
#include "Foundation/io_wait_p.h"

#include <QProcess>

#include <cerrno>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace fdn {

ProcessError::ProcessError(Kind kind, const QString& message) : std::runtime_error(message.toStdString()), m_kind(kind)
{
}

QCoro::Task<ProcessResult> runProcess(ProcessRequest request, std::stop_token stop)
{
    if (stop.stop_requested())
        throw CancellationError();

    auto process = std::make_unique<QProcess>();
    process->setProgram(request.program);
    process->setArguments(request.arguments);
    if (!request.workingDirectory.isEmpty())
        process->setWorkingDirectory(request.workingDirectory);
    if (request.environment)
        process->setProcessEnvironment(*request.environment);

    detail::IoWait io(stop, request.timeout);
    QObject::connect(process.get(), &QProcess::finished, io.context(), [&io] { io.end(detail::IoEnd::done); });
    QObject::connect(process.get(), &QProcess::errorOccurred, io.context(), [&io](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            io.end(detail::IoEnd::failed);
    });

    process->start(QIODevice::ReadWrite);
    if (!request.standardInput.isEmpty())
        process->write(request.standardInput);
    process->closeWriteChannel();

    const detail::IoEnd ended = co_await io.wait();
    QObject::disconnect(process.get(), nullptr, io.context(), nullptr);

    switch (ended) {
    case detail::IoEnd::cancelled:
        process->kill();
        throw CancellationError();
    case detail::IoEnd::timedOut:
        process->kill();
        throw ProcessError(
            ProcessError::Kind::timedOut,
            QStringLiteral("%1 did not finish within %2 ms").arg(request.program).arg(request.timeout.count()));
    case detail::IoEnd::failed:
    case detail::IoEnd::pending:
        throw ProcessError(ProcessError::Kind::failedToStart,
                           QStringLiteral("Cannot start %1: %2").arg(request.program, process->errorString()));
    case detail::IoEnd::done:
        break;
    }

    ProcessResult result;
    result.crashed = process->exitStatus() == QProcess::CrashExit;
    result.exitCode = process->exitCode();
    result.standardOutput = process->readAllStandardOutput();
    result.standardError = process->readAllStandardError();
    co_return result;
}

int spawnInOwnSession(const QList<QByteArray>& arguments, const std::vector<std::pair<int, int>>& descriptors,
                      int closeFrom)
{
    if (arguments.isEmpty())
        return -1;
    QList<QByteArray> owned = arguments;
    std::vector<char*> argv;
    for (QByteArray& argument : owned)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const auto& [from, to] : descriptors)
        posix_spawn_file_actions_adddup2(&actions, from, to);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, closeFrom);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        errno = failed;
        return -1;
    }
    return int(pid);
}

} // namespace fdn
