#include "Foundation/actor.h"

#include <QThread>

namespace fdn {

namespace {

// Debug builds stop at the first call on the wrong thread, where it is cheap to find; release
// builds report it and go on, since a stopped program loses the user's work.
void isolationViolated(const QString& message)
{
#ifdef NDEBUG
    qCritical("%s", qPrintable(message));
#else
    qFatal("%s", qPrintable(message));
#endif
}

} // namespace

void Actor::assertIsolated() const
{
    if (!executor_->isCurrent())
        isolationViolated(QStringLiteral("actor isolation violated: expected executor \"%1\", running on thread \"%2\"")
                              .arg(executor_->name(), QThread::currentThread()->objectName()));
}

Actor& MainActor::actor()
{
    static Actor actor(mainExecutor());
    return actor;
}

bool MainActor::isIsolated()
{
    return mainExecutor().isCurrent();
}

void MainActor::assertIsolated()
{
    if (!mainExecutor().isCurrent())
        isolationViolated(QStringLiteral("main actor isolation violated: running on thread \"%1\"")
                              .arg(QThread::currentThread()->objectName()));
}

} // namespace fdn
