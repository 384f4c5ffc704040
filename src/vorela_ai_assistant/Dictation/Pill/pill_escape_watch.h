#pragma once
// The Escape-key watch while a dictation is active: installed once, removed once, and on the key
// it cancels the dictation. Main thread.

#include "Dictation/Pill/dictation_pill_platform.h"

#include "Foundation/log.h"

#include <memory>

namespace vorela {

class PillEscapeWatch
{
public:
    // Without a factory nothing is ever installed.
    PillEscapeWatch(PillEscapeMonitorFactory makeMonitor, std::shared_ptr<PillDictationControl> dictation,
                    const fdn::Logger& logger);

    bool isInstalled() const { return m_monitor != nullptr; }
    // The key is followed only while `owner` lives.
    void install(std::weak_ptr<const void> owner);
    void remove();

private:
    PillEscapeMonitorFactory m_makeMonitor;
    std::shared_ptr<PillDictationControl> m_dictation;
    const fdn::Logger& m_logger;
    std::unique_ptr<PillEscapeMonitor> m_monitor;
};

} // namespace vorela
