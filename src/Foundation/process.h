// Runs a program with an argument list (never through a shell), with a time-out and a stop token.
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <utility>
#include <vector>

namespace fdn {

struct ProcessRequest
{
    QString program; // a path or a name looked up in PATH
    QStringList arguments; // passed to the program as they are, one argument each
    QString workingDirectory;
    std::optional<QProcessEnvironment> environment; // inherits ours when absent
    QByteArray standardInput;
    std::chrono::milliseconds timeout{30000};
};

struct ProcessResult
{
    int exitCode = 0;
    bool crashed = false; // ended by a signal
    QByteArray standardOutput;
    QByteArray standardError;
    bool succeeded() const { return !crashed && exitCode == 0; }
};

class ProcessError : public std::runtime_error
{
public:
    enum class Kind { failedToStart, timedOut };
    ProcessError(Kind kind, const QString& message);
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// A non-zero exit is a result, not an error. On time-out or stop the program is killed; throws
// ProcessError or CancellationError.
QCoro::Task<ProcessResult> runProcess(ProcessRequest request, std::stop_token stop = {});

// Starts `arguments` (the program's path first) in a session of its own, as a helper meant to
// outlive us: signals unblocked and at their defaults, standard output and error on /dev/null,
// each `descriptors` pair's first descriptor as its second, and every descriptor from
// `closeFrom` on closed. Our own environment. The process id, or -1 with errno set when it could
// not start.
int spawnInOwnSession(const QList<QByteArray>& arguments, const std::vector<std::pair<int, int>>& descriptors,
                      int closeFrom);

} // namespace fdn
