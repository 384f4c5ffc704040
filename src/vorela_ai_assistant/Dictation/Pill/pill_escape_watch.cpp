#include "Dictation/Pill/pill_escape_watch.h"

namespace vorela {

PillEscapeWatch::PillEscapeWatch(PillEscapeMonitorFactory makeMonitor, std::shared_ptr<PillDictationControl> dictation,
                                 const fdn::Logger& logger)
    : m_makeMonitor(std::move(makeMonitor))
    , m_dictation(std::move(dictation))
    , m_logger(logger)
{
}

void PillEscapeWatch::install(std::weak_ptr<const void> owner)
{
    if (m_monitor || !m_makeMonitor)
        return;
    m_logger.info("DictationPillService.escapeMonitor: installing");
    m_monitor = m_makeMonitor([this, owner] {
        if (!owner.lock())
            return;
        m_logger.info(QStringLiteral("DictationPillService.escapeMonitor: fired coordinatorState=")
                      + m_dictation->observableState().state().description());
        m_dictation->cancelDictation();
    });
}

void PillEscapeWatch::remove()
{
    if (!m_monitor)
        return;
    m_monitor.reset();
    m_logger.info("DictationPillService.escapeMonitor: removed");
}

} // namespace vorela
