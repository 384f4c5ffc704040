// Starting a short-lived child process of our own with its standard streams on the null device,
// learning how it ended, and asking it to end. Used for the fresh trust verdict.
#pragma once

#include "Foundation/executor.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace fdn {
class EventLoopThread;
}

namespace Platform::Accessibility {

struct ChildTermination
{
    enum class Reason { exited, signalled };
    Reason reason = Reason::exited;
    // The exit status when the child exited; the signal number otherwise.
    int status = 0;
};

// Exactly one of failedToStart, or started followed by terminated, is called, on a thread of
// the launcher's choosing.
struct ChildProcessEvents
{
    std::function<void()> started;
    std::function<void(QString reason)> failedToStart;
    std::function<void(ChildTermination)> terminated;
};

class ChildProcess
{
public:
    virtual ~ChildProcess() = default;
    // Sends the termination signal once; does nothing after the child ended.
    virtual void terminate() = 0;
};

class ChildProcessLauncher
{
public:
    virtual ~ChildProcessLauncher() = default;
    // Environment and working directory are inherited.
    virtual std::shared_ptr<ChildProcess> launch(QString program, QStringList arguments, ChildProcessEvents events) = 0;
};

// QProcess on a thread of its own, so that no caller's thread needs to run an event loop. The
// thread starts with the first launch.
class QtChildProcessLauncher final : public ChildProcessLauncher
{
public:
    QtChildProcessLauncher();
    // Children still running are killed.
    ~QtChildProcessLauncher() override;
    QtChildProcessLauncher(const QtChildProcessLauncher&) = delete;
    QtChildProcessLauncher& operator=(const QtChildProcessLauncher&) = delete;

    std::shared_ptr<ChildProcess> launch(QString program, QStringList arguments, ChildProcessEvents events) override;

private:
    std::unique_ptr<fdn::EventLoopThread> m_thread;
    // Parent of the running QProcess objects, made by the first launch; launcher thread only.
    QObject* m_owner = nullptr;
};

} // namespace Platform::Accessibility
