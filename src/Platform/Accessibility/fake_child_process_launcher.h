// A ChildProcessLauncher for tests: records each launch and lets the test decide how the child
// starts and ends. Events are delivered on the thread that scripts them.
#pragma once

#include "Platform/Accessibility/child_process_launcher.h"

#include <QList>

namespace Platform::Accessibility {

class FakeChildProcessLauncher final : public ChildProcessLauncher
{
public:
    struct Child final : ChildProcess
    {
        QString program;
        QStringList arguments;
        ChildProcessEvents events;
        int terminateRequests = 0;

        void terminate() override { ++terminateRequests; }
        void start()
        {
            if (events.started)
                events.started();
        }
        void failToStart(const QString& reason)
        {
            if (events.failedToStart)
                events.failedToStart(reason);
        }
        void exit(int status) { end({ChildTermination::Reason::exited, status}); }
        void kill(int signal) { end({ChildTermination::Reason::signalled, signal}); }
        void end(ChildTermination termination)
        {
            if (events.terminated)
                events.terminated(termination);
        }
    };

    // Called right after each launch, e.g. to start the child at once.
    std::function<void(Child&)> onLaunch;

    std::shared_ptr<ChildProcess> launch(QString program, QStringList arguments, ChildProcessEvents events) override
    {
        auto child = std::make_shared<Child>();
        child->program = std::move(program);
        child->arguments = std::move(arguments);
        child->events = std::move(events);
        children.append(child);
        if (onLaunch)
            onLaunch(*child);
        return child;
    }

    QList<std::shared_ptr<Child>> children;
};

} // namespace Platform::Accessibility
