#pragma once
// What the pill keeps of the dictation it shows, from each state event: the session, the text
// the copy offer puts on the clipboard (also offered once the clipboard a fallback copy replaced
// is given back), and the session a problem report or a retry is for while
// the error that offers them is up. Main thread.

#include "Dictation/Contracts/Orchestrator/dictation_observable_state.h"

#include "Foundation/log.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace vorela {

class PillSessionFacts
{
public:
    explicit PillSessionFacts(const fdn::Logger& logger) : m_logger(logger) {}

    const std::optional<QUuid>& currentSessionId() const { return m_currentSessionId; }
    const std::optional<QString>& pendingCopyText() const { return m_pendingCopyText; }
    const std::optional<QUuid>& reportProblemSessionId() const { return m_reportProblemSessionId; }
    const std::optional<QUuid>& retrySessionId() const { return m_retrySessionId; }

    // A state event while `activeSessionId` is the orchestrator's session.
    void note(const DictationStateEvent& event, std::optional<QUuid> activeSessionId);
    // The offered text once, unless it is blank (then it stays offered).
    std::optional<QString> takeCopyText();

private:
    const fdn::Logger& m_logger;
    std::optional<QUuid> m_currentSessionId;
    std::optional<QString> m_pendingCopyText;
    std::optional<QUuid> m_reportProblemSessionId;
    std::optional<QUuid> m_retrySessionId;
};

} // namespace vorela
