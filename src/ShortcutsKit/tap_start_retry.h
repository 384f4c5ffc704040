#pragma once

// Where taps can be made but the keyboard tap did not start (its threads could not, on a machine
// out of processes), the start is tried again every 2 s until one gives a tap or the owner stops
// it; the first failure and the start that worked at last are logged, and whether the tries go on
// is published for the user's side.

#include "Foundation/clock.h"
#include "Foundation/log.h"
#include "Foundation/stream.h"
#include "Foundation/task.h"
#include "Foundation/value.h"

#include <QString>

#include <functional>

namespace ShortcutsKit {

class TapStartRetry
{
public:
    using Log = std::function<void(const QString& message, fdn::LogLevel level)>;
    // `clock` outlives the retry.
    TapStartRetry(fdn::Clock& clock, Log log);
    ~TapStartRetry();
    TapStartRetry(const TapStartRetry&) = delete;
    TapStartRetry& operator=(const TapStartRetry&) = delete;

    // A start gave no tap: `start` runs again in 2 s, on the main thread.
    void afterFailedStart(std::function<void()> start);
    // A start gave a tap.
    void afterStart();
    // No more tries.
    void cancel();
    // True from a failed start until a start gives a tap or the tries are cancelled; the current
    // value first, then every change.
    fdn::AsyncStream<bool> retryingUpdates() { return m_retrying.stream(); }

private:
    fdn::Clock& m_clock;
    const Log m_log;
    fdn::TaskHandle<void> m_task;
    int m_failedStarts = 0;
    fdn::CurrentValue<bool> m_retrying{false};
};

} // namespace ShortcutsKit
