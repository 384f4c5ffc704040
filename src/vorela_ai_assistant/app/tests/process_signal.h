// Signals to a test's child programs.
#pragma once

#include <QtGlobal>

#include <csignal>
#include <sys/types.h>

namespace vorela::e2e {

// Sends `signal` to the program with id `pid` (a QProcess's processId()); false when it had none.
// A QProcess that has ended reports id 0, and kill(0) would signal this test's whole process
// group: the CTest run with it.
inline bool signalProgram(qint64 pid, int signal)
{
    return pid > 0 && ::kill(static_cast<pid_t>(pid), signal) == 0;
}

} // namespace vorela::e2e
