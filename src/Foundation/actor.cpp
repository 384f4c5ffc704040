#include "Foundation/actor.h"

#include <QThread>

namespace fdn {

void Actor::assertIsolated() const
{
    if (!executor_->isCurrent())
        qFatal("actor isolation violated: expected executor \"%s\", running on thread \"%s\"",
            qPrintable(executor_->name()), qPrintable(QThread::currentThread()->objectName()));
}

Actor& MainActor::shared()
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
        qFatal("main actor isolation violated: running on thread \"%s\"",
            qPrintable(QThread::currentThread()->objectName()));
}

} // namespace fdn
