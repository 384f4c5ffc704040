// The host program's side of accessibility_walk.h: "ready" on standard output once every window
// is exposed, for Qt fills a window's accessible tree only then.
#pragma once

#include <QCoreApplication>
#include <QList>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <functional>

namespace Platform::Accessibility::testing {

// `beforeReady` runs once the windows are exposed, just before the line (a popup opened before
// its window shows stays out of the tree).
inline void sayReadyWhenExposed(QList<QWindow*> windows, std::function<void()> beforeReady = {})
{
    auto* poll = new QTimer(QCoreApplication::instance());
    QObject::connect(poll, &QTimer::timeout, [poll, windows, beforeReady] {
        for (QWindow* window : windows) {
            if (!window->isExposed())
                return;
        }
        poll->stop();
        poll->deleteLater();
        if (beforeReady)
            beforeReady();
        std::printf("ready\n");
        std::fflush(stdout);
    });
    poll->start(20);
}

} // namespace Platform::Accessibility::testing
