#include "Platform/Accessibility/child_process_launcher.h"

#include <QPointer>
#include <QProcess>
#include <QThread>

namespace Platform::Accessibility {
namespace {

class QtChildProcess final : public ChildProcess
{
public:
    explicit QtChildProcess(fdn::Executor& executor) : m_executor(executor.shared_from_this()) {}

    void terminate() override
    {
        m_executor->post([process = m_process] {
            if (process && process->state() != QProcess::NotRunning)
                process->terminate();
        });
    }

    // Launcher thread only.
    QPointer<QProcess> m_process;

private:
    std::shared_ptr<fdn::Executor> m_executor;
};

} // namespace

// Children are rare (an inconclusive trust reading): the thread starts with the first.
QtChildProcessLauncher::QtChildProcessLauncher()
    : m_thread(std::make_unique<fdn::EventLoopThread>(QStringLiteral("com.vorela.accessibility.child-process"),
                                                      fdn::EventLoopThread::Start::onFirstJob))
{
}

QtChildProcessLauncher::~QtChildProcessLauncher()
{
    // Deleting a QProcess that still runs kills its child and waits for it. A thread that never
    // started has nothing to delete and is not started for it.
    if (m_thread->thread()->isRunning())
        m_thread->executor().post([this] { delete m_owner; });
    m_thread->stop();
}

std::shared_ptr<ChildProcess> QtChildProcessLauncher::launch(QString program, QStringList arguments,
                                                             ChildProcessEvents events)
{
    auto child = std::make_shared<QtChildProcess>(m_thread->executor());
    // The QProcess is posted first, so a terminate request always finds it made.
    m_thread->executor().post([this, child, program, arguments, events]() mutable {
        if (!m_owner)
            m_owner = new QObject;
        auto* process = new QProcess(m_owner);
        child->m_process = process;
        process->setProgram(program);
        process->setArguments(arguments);
        process->setStandardInputFile(QProcess::nullDevice());
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        auto shared = std::make_shared<ChildProcessEvents>(std::move(events));
        QObject::connect(process, &QProcess::started, process, [shared] {
            if (shared->started)
                shared->started();
        });
        QObject::connect(process, &QProcess::errorOccurred, process, [shared, process](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart)
                return;
            if (shared->failedToStart)
                shared->failedToStart(process->errorString());
            process->deleteLater();
        });
        QObject::connect(process, &QProcess::finished, process,
                         [shared, process](int exitCode, QProcess::ExitStatus status) {
            ChildTermination end;
            end.reason = status == QProcess::NormalExit ? ChildTermination::Reason::exited
                                                        : ChildTermination::Reason::signalled;
            end.status = exitCode;
            if (shared->terminated)
                shared->terminated(end);
            process->deleteLater();
        });
        process->start();
    });
    return child;
}

} // namespace Platform::Accessibility
