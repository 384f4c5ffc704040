#include "Foundation/testing/until_killed.h"

#include "Foundation/task.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>

#include <signal.h>

#include <cstdio>

namespace fdn::testing {

namespace {

constexpr int startTimeoutMs = 10000;

void serveEventsFor(std::chrono::milliseconds span)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < span.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

void printLine(const QString& line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

int runUntilKilled(int argc, char** argv, int argumentCount, std::function<QCoro::Task<void>(QStringList)> work)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    if (arguments.size() != argumentCount)
        return 2;
    auto task = fdn::spawn([&work, arguments] { return work(arguments); });
    return QCoreApplication::exec();
}

int runUntilKilledIn(int argc, char** argv, std::function<QCoro::Task<void>(QString folder)> work)
{
    if (argc != 2)
        return 2;
    if (!QDir().mkpath(QString::fromLocal8Bit(argv[1])))
        return 3;
    return runUntilKilled(argc, argv, 1, [work](QStringList arguments) { return work(arguments.front()); });
}

KilledRun killAfter(const QString& program, const QStringList& arguments, std::chrono::milliseconds workFor,
                    bool awaitReady)
{
    KilledRun run;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForStarted(startTimeoutMs)) {
        run.failure = QStringLiteral("did not start: ") + process.errorString();
        return run;
    }
    QByteArray output;
    if (awaitReady) {
        QElapsedTimer timer;
        timer.start();
        while (!output.contains('\n') && timer.elapsed() < startTimeoutMs && process.state() == QProcess::Running) {
            process.waitForReadyRead(50);
            output += process.readAllStandardOutput();
        }
        if (!output.startsWith("ready\n"))
            run.failure = QStringLiteral("not ready: ") + QString::fromUtf8(output.left(200));
    }
    if (run.failure.isEmpty()) {
        serveEventsFor(workFor);
        if (process.state() != QProcess::Running)
            run.failure = QStringLiteral("ended before the kill, exit code ") + QString::number(process.exitCode());
    }
    // A program that has ended has no id: kill(0) would hit this whole process group.
    const qint64 pid = process.processId();
    if (process.state() != QProcess::NotRunning && pid > 0)
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    process.waitForFinished(startTimeoutMs);
    output += process.readAllStandardOutput();
    QList<QByteArray> lines = output.split('\n');
    // The text after the last line break is empty or a line the kill cut short.
    lines.removeLast();
    for (const QByteArray& line : lines)
        run.lines << QString::fromUtf8(line);
    return run;
}

} // namespace fdn::testing
