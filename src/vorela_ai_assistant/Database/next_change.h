#pragma once
// Waiting for an observable object's next change: resumes once, on the main thread, after the
// first of the given signals (or when the object goes). A burst of changes in one main-loop turn
// has already happened by the time the waiter runs.

#include "Foundation/oneshot.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

namespace vorela {

template<typename Sender, typename... Signals>
QCoro::Task<void> nextChange(QPointer<Sender> sender, Signals... signals)
{
    if (!sender)
        co_return;
    fdn::OneShot<bool> changed;
    QObject listening;
    const auto fire = [changed] { changed.resolve(true); };
    (QObject::connect(sender.data(), signals, &listening, fire), ...);
    QObject::connect(sender.data(), &QObject::destroyed, &listening, fire);
    co_await changed.wait();
}

} // namespace vorela
