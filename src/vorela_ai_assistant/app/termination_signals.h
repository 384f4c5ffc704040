#pragma once
// How SIGINT and SIGTERM end the program.

#include <QObject>

#include <chrono>
#include <functional>

namespace vorela {

// SIGINT and SIGTERM run `onSignal` on `context`'s thread through its event loop, where the
// program's termination writes what it holds. The first one also starts `grace`: when the
// termination has not ended the process by then (a main thread stuck in a wait never gets back
// to its loop), the process ends as that signal's default action ends it.
void endOnTerminationSignals(QObject* context, std::function<void()> onSignal, std::chrono::seconds grace);

} // namespace vorela
