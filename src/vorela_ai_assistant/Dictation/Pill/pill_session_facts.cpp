#include "Dictation/Pill/pill_session_facts.h"

namespace vorela {

using DictationFlow::DictationError;
using DictationFlow::DictationIdleContext;
using DictationFlow::DictationState;

namespace {

bool isIdleError(const DictationState& state, DictationError error)
{
    return state == DictationState::idle(DictationIdleContext::error(error));
}

} // namespace

void PillSessionFacts::note(const DictationStateEvent& event, std::optional<QUuid> activeSessionId)
{
    m_currentSessionId = activeSessionId;
    const DictationState& state = event.state;
    if (state == DictationState::idle() || state == DictationState::idle(DictationIdleContext::noSpeech()))
        m_pendingCopyText.reset();
    else if (state == DictationState::idle(DictationIdleContext::copyOffer())
             || state == DictationState::idle(DictationIdleContext::clipboardFallback()))
        m_pendingCopyText = event.snapshot.lastTranscription;

    const bool transcriptionFailed = isIdleError(state, DictationError::transcriptionFailed);
    if (isIdleError(state, DictationError::startFailed) || transcriptionFailed)
        m_reportProblemSessionId = event.snapshot.sessionId;
    else
        m_reportProblemSessionId.reset();
    if (transcriptionFailed) {
        m_retrySessionId = event.snapshot.sessionId;
        m_logger.info(
            QStringLiteral("Retry session ID captured: ")
            + (m_retrySessionId ? m_retrySessionId->toString(QUuid::WithoutBraces).toUpper() : QStringLiteral("nil")));
    } else {
        m_retrySessionId.reset();
    }
}

std::optional<QString> PillSessionFacts::takeCopyText()
{
    if (!m_pendingCopyText || m_pendingCopyText->trimmed().isEmpty())
        return std::nullopt;
    return std::exchange(m_pendingCopyText, std::nullopt);
}

} // namespace vorela
