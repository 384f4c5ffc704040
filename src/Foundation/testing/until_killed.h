#pragma once
// Programs that work until a test kills them with SIGKILL, and the test's side of each run: the
// program announces "ready", then prints one line per thing it has committed; the test lets it
// work for a while, kills it and reads the whole lines it printed.

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace fdn::testing {

// Writes the line and flushes it, so the test has read it before any kill can come.
void printLine(const QString& line);

// The main() of such a program: makes the Qt application, spawns `work` with the arguments (the
// program's name left out) and runs the event loop. Answers 2 when the arguments are not
// `argumentCount` many.
int runUntilKilled(int argc, char** argv, int argumentCount, std::function<QCoro::Task<void>(QStringList)> work);
// The same for a program given one folder, made first (3 when it cannot be).
int runUntilKilledIn(int argc, char** argv, std::function<QCoro::Task<void>(QString folder)> work);

struct KilledRun
{
    // Empty when the program started, said "ready" when asked to and was still running at the
    // kill; else what went wrong.
    QString failure;
    // The whole lines it printed (a line the kill cut short is left out), "ready" included.
    QStringList lines;
};

// Starts `program`, waits for its "ready" line when `awaitReady`, lets it work for `workFor`
// while this thread's events are served, kills it and waits for its end. Its errors go to ours.
KilledRun killAfter(const QString& program, const QStringList& arguments, std::chrono::milliseconds workFor,
                    bool awaitReady = true);

} // namespace fdn::testing
